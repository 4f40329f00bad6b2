// A document far longer than the model's memory: the app downloads the indexing model after asking, indexes
// the PDF with progress, sends only the passages that answer the question with their page, shows them as
// source chips under the reply, and after a restart answers again from the stored passages without the file.
import assert from 'node:assert/strict';
import { rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { App } from '../lib/app.mjs';
import { makePdf } from '../lib/documents.mjs';
import { waitFor } from '../lib/sandbox.mjs';
import { scenario } from '../lib/scenario.mjs';

const MODEL = 'qwen3:4b-instruct';
const USER = { name: 'Awa', password: 'mot-de-passe-awa' };
const GREETING = `Bonjour ${USER.name}, comment puis-je vous aider\u202f?`;
const PAGES = 300;
const FACT_PAGE = 212;
const FACT = 'Le dossier ZX-4471 porte un montant dû de 8 930 euros, à régler avant le 12 juin.';
const QUESTION = 'Quel est le montant du dossier ZX-4471 ?';
const AGAIN = 'Avant quelle date régler le dossier ZX-4471 ?';
const FIRST_REPLY = 'Le montant dû est de 8 930 euros.';
const SECOND_REPLY = 'Il faut le régler avant le 12 juin.';
const CHIP = `Rapport-annuel.pdf · p.\u00a0${FACT_PAGE}`;

/** Many pages of filler, one sentence of which carries the fact. */
function longReport() {
  const pages = [];
  for (let p = 1; p <= PAGES; p += 1) {
    const lines = [];
    for (let l = 1; l <= 36; l += 1) lines.push(`Section ${p}.${l} : activite ordinaire de l'annee, rien a signaler ici.`);
    if (p === FACT_PAGE) lines.splice(12, 0, FACT.normalize('NFD').replace(/\p{M}/gu, ''));
    pages.push(lines);
  }
  return makePdf(pages, { width: 595, height: 842, fontSize: 10 });
}

function requestsTo(sandbox, path) {
  return sandbox
    .engineRequests()
    .filter((r) => r.path === path)
    .map((r) => JSON.parse(r.body));
}

function chipTexts(app) {
  return app.execute(() => [...document.querySelectorAll('.source-chip')].map((chip) => chip.textContent));
}

const storage = { 'zumli.model': MODEL, 'kolta.theme': 'light' };

/** Creates the account on the first start. */
async function createAccount(app) {
  await app.waitForSelector('#account-tab-signup');
  await app.click('#account-tab-signup');
  await app.type('#account-name', USER.name);
  await app.type('#account-password', USER.password);
  await app.type('#account-confirmation', USER.password);
  await app.click('.auth-submit');
  await app.waitForText(GREETING);
}

scenario('a document longer than the model can read', (s) => {
  let report;

  // Set-up: the main screen with a model that reads 4,096 tokens.
  s.setup(async () => {
    report = join(s.sandbox.home, 'Rapport-annuel.pdf');
    writeFileSync(report, longReport());
    s.sandbox.installEngine();
    s.sandbox.writeScenario({
      models: [MODEL],
      context_length: 4096,
      chat: [{ reply: FIRST_REPLY }, { reply: SECOND_REPLY }],
    });
    await s.sandbox.startEngine();
    s.app = await App.launch(s.sandbox, { name: 'long-document', localStorage: storage, watch: ['.thread'] });
    await createAccount(s.app);
  });

  s.step('asks before downloading the indexing model, then indexes the document', async () => {
    const input = await s.app.browser.$('.composer input[type="file"]');
    await input.addValue(report);
    await s.app.waitForText(`PDF · ${PAGES}\u00a0pages`);
    await s.app.type('textarea', QUESTION);
    await s.app.browser.keys('Enter');
    await s.app.waitForText('Le modèle d’indexation (≈');
    await s.app.screenshot('index-model-question');
    await s.app.click('.modal .btn.primary');
    await s.app.waitForText(FIRST_REPLY);
    assert.ok(
      (await s.app.seen()).some((seen) => /Indexation de «\u202fRapport-annuel\.pdf\u202f»… \d+\u202f%/.test(seen.text)),
      'the indexing showed its progress',
    );
    assert.deepEqual(
      requestsTo(s.sandbox, '/api/pull').map((r) => r.model ?? r.name),
      ['embeddinggemma'],
    );
  });

  s.step('sends the passage of the late page with its page, and cites it under the reply', async () => {
    const [request] = requestsTo(s.sandbox, '/api/chat');
    const content = request.messages.at(-1).content;
    assert.ok(content.includes(`[Passage\u202f: ${CHIP}]`), content.slice(0, 400));
    assert.ok(content.includes('ZX-4471 porte un montant du de 8 930 euros'));
    assert.ok(!content.includes('Section 1.1 :'), 'the whole document was not sent');
    assert.equal(request.options?.num_ctx, 4096);
    await waitFor(async () => (await chipTexts(s.app)).includes(CHIP), { what: 'the source chip' });
    await s.app.screenshot('source-chips');
  });

  s.step('a chip opens the passage with the words of the question marked', async () => {
    const chips = await chipTexts(s.app);
    await (await s.app.browser.$$('.source-chip'))[chips.indexOf(CHIP)].click();
    await s.app.waitForSelector('.passage-dialog');
    const shown = await s.app.execute(() => ({
      title: document.querySelector('.passage-dialog h2')?.textContent,
      text: document.querySelector('.passage-text')?.textContent ?? '',
      marked: [...document.querySelectorAll('.passage-text mark')].map((m) => m.textContent),
      focus: document.activeElement?.textContent,
    }));
    assert.equal(shown.title, CHIP);
    assert.ok(shown.text.includes('ZX-4471 porte un montant'));
    assert.ok(shown.marked.includes('ZX') && shown.marked.includes('montant'), JSON.stringify(shown.marked));
    assert.equal(shown.focus, 'Fermer');
    await s.app.screenshot('passage-dialog');
    await s.app.browser.keys('Escape');
    await waitFor(async () => !(await s.app.execute(() => document.querySelector('.passage-dialog') !== null)), {
      what: 'the dialog to close',
    });
  });

  s.step('after a restart, without the file, asks again from the stored passages', async () => {
    await s.app.close();
    s.app = null;
    rmSync(report);
    const embedsBefore = requestsTo(s.sandbox, '/api/embed').length;
    s.app = await App.launch(s.sandbox, { name: 'long-document-restart', localStorage: storage });
    // The desktop's keyring kept the account's key: the account opens again without its password.
    await s.app.waitForText(GREETING);
    assert.equal(await s.app.execute(() => document.querySelector('#account-name') !== null), false);
    const titles = () => s.app.execute(() => [...document.querySelectorAll('.conv-title')].map((b) => b.textContent));
    // The history is decrypted with the key the keyring gave back.
    await waitFor(async () => (await titles()).includes(QUESTION), { what: 'the stored conversation' });
    await (await s.app.browser.$$('.conv-title'))[(await titles()).indexOf(QUESTION)].click();
    await s.app.waitForText(FIRST_REPLY);
    await waitFor(async () => (await chipTexts(s.app)).includes(CHIP), { what: 'the stored source chip' });
    await s.app.type('textarea', AGAIN);
    await s.app.browser.keys('Enter');
    await s.app.waitForText(SECOND_REPLY);
    const request = requestsTo(s.sandbox, '/api/chat').at(-1);
    const content = request.messages.at(-1).content;
    assert.ok(content.startsWith(AGAIN));
    assert.ok(content.includes(`[Passage\u202f: ${CHIP}]`), content.slice(0, 400));
    // Only the question was embedded: the passages came from the stored conversation.
    const embeds = requestsTo(s.sandbox, '/api/embed').slice(embedsBefore);
    assert.deepEqual(
      embeds.map((r) => r.input),
      [[AGAIN]],
    );
    await s.app.screenshot('asked-again-after-restart');
  });
});
