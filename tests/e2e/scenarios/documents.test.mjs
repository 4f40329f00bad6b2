// Documents attached in the real app: a text PDF, a spreadsheet and a scanned page are picked, read by the core
// with progress on their tiles, and sent to the model with their pages, sheets and recognised text.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { App } from '../lib/app.mjs';
import { makePdf, makeScannedPdf, makeXlsx } from '../lib/documents.mjs';
import { scenario } from '../lib/scenario.mjs';

const MODEL = 'qwen3:4b-instruct';
const USER = { name: 'Kofi', password: 'mot-de-passe-kofi' };
const GREETING = `Bonjour ${USER.name}, comment puis-je vous aider\u202f?`;
const REPLY = 'Le total de la facture est de 1 250 euros, payable le 3 avril.';

function chatRequests(sandbox) {
  return sandbox
    .engineRequests()
    .filter((r) => r.path === '/api/chat')
    .map((r) => JSON.parse(r.body));
}

async function attach(app, ...paths) {
  const input = await app.browser.$('.composer input[type="file"]');
  await input.addValue(paths.join('\n'));
}

/** The pending tiles: [{name, sub}]. */
function pendingTiles(app) {
  return app.execute(() =>
    [...document.querySelectorAll('.att-row.pending .att')].map((tile) => ({
      name: tile.querySelector('.att-name')?.textContent ?? null,
      sub: tile.querySelector('.att-sub')?.textContent ?? null,
    })),
  );
}

scenario('documents attached to a message', (s) => {
  let invoice;
  let sheet;
  let scan;

  // Set-up: the main screen with three documents on disk.
  s.setup(async () => {
    invoice = join(s.sandbox.home, 'Facture-mars.pdf');
    sheet = join(s.sandbox.home, 'Budget.xlsx');
    scan = join(s.sandbox.home, 'Bail-scanné.pdf');
    writeFileSync(
      invoice,
      makePdf([['Facture FA-2031', 'Client : Kofi Mensah'], ['Total : 1 250 euros', 'Echeance le 3 avril'], ['Merci']]),
    );
    writeFileSync(
      sheet,
      makeXlsx([
        { name: 'Janvier', rows: [['Poste', 'Montant'], ['Loyer', 800], ['Courses', 320]] },
        { name: 'Février', rows: [['Poste', 'Montant'], ['Loyer', 800]] },
      ]),
    );
    writeFileSync(scan, makeScannedPdf(['Contrat de location', 'Loyer mensuel 800 euros']));
    s.sandbox.installEngine();
    s.sandbox.writeScenario({ models: [MODEL], chat: [{ reply: REPLY }] });
    await s.sandbox.startEngine();
    s.app = await App.launch(s.sandbox, {
      name: 'documents',
      localStorage: { 'zumli.model': MODEL, 'kolta.theme': 'light' },
      watch: ['.composer'],
    });
    // The history is encrypted per account: the account is made on this first start.
    await s.app.waitForSelector('#account-name');
    await s.app.type('#account-name', USER.name);
    await s.app.type('#account-password', USER.password);
    await s.app.type('#account-confirmation', USER.password);
    await s.app.click('.auth-submit');
    await s.app.waitForText(GREETING);
  });

  s.step('reads a PDF, a spreadsheet and a scan, each tile showing what was read', async () => {
    await attach(s.app, invoice, sheet, scan);
    await s.app.waitForSelector('.att.document:nth-child(3)');
    assert.deepEqual(await pendingTiles(s.app), [
      { name: 'Facture-mars.pdf', sub: 'PDF · 3\u00a0pages' },
      { name: 'Budget.xlsx', sub: 'Excel · 2\u00a0feuilles' },
      { name: 'Bail-scanné.pdf', sub: 'PDF · 1\u00a0page' },
    ]);
    // The reading's progress was on show while the core read them.
    assert.ok(
      (await s.app.seen()).some((seen) => /Lecture… \d+\u202f%/.test(seen.text)),
      'a reading tile showed its progress',
    );
    assert.equal(await s.app.execute(() => document.querySelector('.att-err')?.textContent ?? ''), '');
    await s.app.screenshot('documents-attached');
  });

  s.step('sends them with their pages, sheets and recognised text', async () => {
    await s.app.type('textarea', 'Quel est le total de la facture ?');
    await s.app.browser.keys('Enter');
    await s.app.waitForText(REPLY);
    const [request] = chatRequests(s.sandbox);
    const content = request.messages.at(-1).content;
    assert.match(content, /\[Document\u202f: Facture-mars\.pdf \(PDF · 3\u00a0pages\)\]\n\[Page 1\]\nFacture FA-2031/);
    assert.match(content, /\[Page 2\]\nTotal : 1 250 euros/);
    assert.match(content, /\[Feuille «\u202fJanvier\u202f»\]\n\| Poste \| Montant \|\n\| Loyer \| 800 \|/);
    assert.match(content, /\[Document\u202f: Bail-scanné\.pdf \(PDF · 1\u00a0page\)\]\n\[Page 1\]\n[^]*Contrat de location/);
    await s.app.screenshot('documents-sent');
  });
});
