// Finding, fixing and taking away a history in the real app: a stored history is searched by an accented word
// and the message found is opened; a conversation is renamed from the keyboard; a sent message is edited and a new
// reply replaces the old ones; a conversation and the whole history are saved through the system's save dialog
// (answered as a user does), and the history file is imported into a fresh account.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { App } from '../lib/app.mjs';
import { openSessionWithHistory } from '../lib/history.mjs';
import { waitFor } from '../lib/sandbox.mjs';
import { scenario } from '../lib/scenario.mjs';
import { accountStorage } from '../lib/session.mjs';

const MODEL = 'qwen3:4b-instruct';
const USER = { id: '3f2a1b0c-5d6e-4f70-8a9b-0c1d2e3f4a5b', name: 'Kofi' };
const FRESH = { name: 'Abena Owusu', password: 'un autre mot de passe' };
const SCREENS = 'history';
const SEARCH = 'input[aria-label="Rechercher dans les conversations"]';
const NEW_REPLY = 'Voici la facture de novembre, corrigée.';

const msg = (role, content) => ({ role, content });
/** A long conversation with the invoice deep inside, so that opening it must scroll. */
const INVOICES = {
  id: 'a1b2c3d4-0000-4000-8000-000000000001',
  title: 'Comptabilité du trimestre',
  updated: Date.now() - 3 * 86_400_000,
  msgs: [
    ...Array.from({ length: 12 }, (_, i) => [
      msg('user', `Question ${i + 1} sur les comptes`),
      msg('assistant', `Réponse ${i + 1}. ${'Un paragraphe de détails comptables. '.repeat(8)}`),
    ]).flat(),
    msg('user', 'Et le client Mensah ?'),
    msg('assistant', 'Montant Facturé en octobre : 1 200 €, réglé le 3 novembre.'),
    ...Array.from({ length: 6 }, (_, i) => [
      msg('user', `Suite ${i + 1}`),
      msg('assistant', `Encore ${i + 1}. ${'Des lignes de plus pour allonger le fil. '.repeat(8)}`),
    ]).flat(),
  ],
};
const RECIPES = {
  id: 'a1b2c3d4-0000-4000-8000-000000000002',
  title: 'Recette de crêpes',
  updated: Date.now() - 40 * 86_400_000,
  msgs: [msg('user', 'Une recette de crêpes ?'), msg('assistant', 'Farine, œufs, lait.')],
};
const TODAY = {
  id: 'a1b2c3d4-0000-4000-8000-000000000003',
  title: 'Lettre au propriétaire',
  updated: Date.now() - 60_000,
  msgs: [
    msg('user', 'Écris une lettre pour la facture de novembre'),
    msg('assistant', 'Première version de la lettre.'),
    msg('user', 'Plus courte'),
    msg('assistant', 'Version courte.'),
  ],
};

/** Opens the user's session on `list` as its history. */
async function seedHistory(app, list) {
  await openSessionWithHistory(app, USER.id, list);
  await app.waitForText(TODAY.title);
}

const NOT_ENCRYPTED =
  "Le fichier exporté n'est pas chiffré\u202f: toute personne qui l'ouvre peut lire ces conversations.";

/**
 * Answers the system's save dialog as a user does: the file's whole path typed into the name field (over the
 * proposed name), then the "Enregistrer" button through its Alt+E shortcut. Keys typed while the dialog is still
 * settling can be lost, so the path is typed again until the dialog closes.
 */
async function saveInDialog(title, path) {
  const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8' }).trim();
  const dialog = () => {
    try {
      const pattern = title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
      return xdotool('search', '--onlyvisible', '--name', `^${pattern}$`).split('\n')[0];
    } catch {
      return null; // xdotool ends with status 1 when no window matches
    }
  };
  let attempts = 0;
  await waitFor(
    async () => {
      const window = dialog();
      if (window === null) return attempts > 0;
      attempts += 1;
      xdotool('windowfocus', '--sync', window);
      xdotool('key', 'ctrl+a');
      xdotool('type', '--delay', '40', path);
      xdotool('key', 'alt+e');
      return waitFor(() => dialog() === null, { timeout: 5000, what: 'the save dialog to close' }).catch(
        () => false,
      );
    },
    { what: 'the save dialog to take the path', interval: 200 },
  );
}

/** Opens a menu by its button and chooses an item from the keyboard. */
async function chooseFromMenu(app, button, item) {
  await app.click(`button[aria-label="${button}"]`);
  await app.waitForSelector('[role="menu"]');
  const items = await app.execute(() =>
    [...document.querySelectorAll('[role="menuitem"]')].map((e) => e.textContent),
  );
  const index = items.indexOf(item);
  assert.ok(index >= 0, `${item} is not in the menu: ${items.join(', ')}`);
  await app.browser.keys([...Array(index).fill('ArrowDown'), 'Enter']);
}

scenario('history: search, rename, edit and resend, export and import', (s) => {
  s.step('opens on a stored history grouped by date', async () => {
    s.sandbox.installEngine();
    s.sandbox.writeScenario({ models: [MODEL], chat: [{ reply: NEW_REPLY }] });
    await s.sandbox.startEngine();
    s.app = await App.launch(s.sandbox, {
      name: SCREENS,
      localStorage: accountStorage(USER, MODEL),
    });
    await s.app.waitForText('Votre IA. Votre machine. Votre contrôle.');
    await seedHistory(s.app, [INVOICES, RECIPES, TODAY]);
    const groups = await s.app.execute(() =>
      [...document.querySelectorAll('.conv-group')].map((g) => [
        g.querySelector('.conv-group-label').textContent,
        [...g.querySelectorAll('.conv-name')].map((n) => n.textContent),
      ]),
    );
    assert.deepEqual(groups.slice(0, 2), [
      ["Aujourd'hui", [TODAY.title]],
      ['7 derniers jours', [INVOICES.title]],
    ]);
    assert.deepEqual(groups[2][1], [RECIPES.title]);
    await s.app.screenshot('grouped-history');
  });

  s.step('finds a message by an accented word with Ctrl+F and opens it', async () => {
    await s.app.browser.keys(['Control', 'f']);
    await s.app.browser.keys(['Control']); // releases the modifier
    assert.equal(
      await s.app.execute((css) => document.activeElement === document.querySelector(css), SEARCH),
      true,
    );
    await s.app.browser.keys('facturé'.split(''));
    await waitFor(async () => (await s.app.execute(() => document.querySelectorAll('.conv').length)) === 2, {
      what: 'two results',
    });
    const marks = await s.app.execute(() =>
      [...document.querySelectorAll('.conv mark')].map((m) => m.textContent),
    );
    assert.ok(marks.includes('Facturé'), `highlighted: ${marks}`);
    await s.app.screenshot('search-results');
    await s.app.click(`button.conv-title*=${INVOICES.title}`);
    await waitFor(async () => (await s.app.textOf('.found')) !== null, {
      what: 'the message found to be marked',
    });
    const found = await s.app.execute(() => {
      const element = document.querySelector('.found');
      const box = element.getBoundingClientRect();
      const view = document.querySelector('.scroll').getBoundingClientRect();
      return { text: element.textContent, visible: box.top >= view.top && box.bottom <= view.bottom };
    });
    assert.match(found.text, /Montant Facturé en octobre/);
    assert.equal(found.visible, true);
    assert.equal(await s.app.textOf('.top-title'), INVOICES.title);
    await s.app.screenshot('message-found');
  });

  s.step('walks the history with the arrows as one Tab stop and renames with F2', async () => {
    await s.app.execute((css) => document.querySelector(css).focus(), SEARCH);
    await s.app.browser.keys('Escape');
    const list = () =>
      s.app.execute(() => ({
        stops: [...document.querySelectorAll('.conv-list button')].filter((b) => b.tabIndex === 0).length,
        focused: document.activeElement?.closest('[role="listitem"]')?.querySelector('.conv-name')
          ?.textContent,
        position: document.activeElement?.closest('[role="listitem"]')?.getAttribute('aria-posinset'),
        size: document.activeElement?.closest('[role="listitem"]')?.getAttribute('aria-setsize'),
      }));
    // From the search field, one Tab reaches the list, on the open conversation.
    await s.app.browser.keys('Tab');
    assert.deepEqual(await list(), { stops: 1, focused: INVOICES.title, position: '2', size: '3' });
    await s.app.browser.keys('ArrowUp');
    assert.deepEqual(await list(), { stops: 1, focused: TODAY.title, position: '1', size: '3' });
    await s.app.browser.keys(['End']);
    assert.equal((await list()).focused, RECIPES.title);
    await s.app.browser.keys(['ArrowUp']);
    assert.equal((await list()).focused, INVOICES.title);
    // The next Tab leaves the list whole: no row button on the way.
    await s.app.browser.keys('Tab');
    assert.equal(await s.app.execute(() => document.activeElement?.closest('.conv-list')), null);
    await s.app.browser.keys(['Shift', 'Tab']);
    await s.app.browser.keys(['Shift']);
    assert.equal((await list()).focused, INVOICES.title);
    await s.app.screenshot('history-keyboard');
    await s.app.browser.keys('F2');
    await s.app.waitForSelector('input.conv-rename');
    await s.app.browser.keys(['Control', 'a']);
    await s.app.browser.keys(['Control']);
    await s.app.browser.keys([...'Factures 2026'.split(''), 'Enter']);
    await waitFor(async () => (await s.app.textOf('.top-title')) === 'Factures 2026', {
      what: 'the new title',
    });
    assert.equal(await s.app.textOf('.conv.active .conv-name'), 'Factures 2026');
    await s.app.screenshot('renamed');
  });

  s.step('edits a sent message: the replies after it are replaced by a new one', async () => {
    await s.app.click(`button.conv-title*=${TODAY.title}`);
    await s.app.waitForText('Version courte.');
    await s.app.execute(() =>
      document.querySelector('.row-user .actions button[aria-label="Modifier"]').click(),
    );
    await s.app.waitForSelector('textarea[aria-label="Modifier le message"]');
    await s.app.type(
      'textarea[aria-label="Modifier le message"]',
      'Écris une lettre pour la facture de décembre',
    );
    await s.app.browser.keys('Enter');
    await s.app.waitForText('Les réponses suivantes seront remplacées.');
    await s.app.screenshot('edit-confirmation');
    await s.app.click('button=Remplacer');
    await s.app.waitForText(NEW_REPLY);
    const rows = await s.app.execute(() =>
      [...document.querySelectorAll('.row-user, .row-ai')].map((row) => row.textContent.trim()),
    );
    assert.equal(rows.length, 2);
    assert.match(rows[0], /facture de décembre/);
    assert.ok(!(await s.app.bodyText()).includes('Version courte.'));
    const chats = s.sandbox.engineRequests().filter((r) => r.path === '/api/chat');
    const sent = JSON.parse(chats[chats.length - 1].body).messages;
    assert.deepEqual(
      sent.map((m) => m.role),
      ['system', 'user'],
    );
    await s.app.screenshot('edited');
  });

  s.step('exports the open conversation as Markdown through the save dialog', async () => {
    const path = join(s.sandbox.tmp, 'lettre.md');
    await chooseFromMenu(s.app, "Plus d'actions", 'Exporter en Markdown…');
    // The dialog's title and the notice after it both say the file is not encrypted.
    await saveInDialog('Exporter la conversation (fichier non chiffré)', path);
    await s.app.waitForText(`Conversation exportée dans ${path}. ${NOT_ENCRYPTED}`);
    const text = readFileSync(path, 'utf8');
    assert.match(
      text,
      /^# Lettre au propriétaire\n\n\*\*Vous\*\*\n\nÉcris une lettre pour la facture de décembre/,
    );
    assert.ok(text.includes(`**ZUMLI AI**\n\n${NEW_REPLY}`));
  });

  s.step('exports the whole history through the save dialog', async () => {
    const path = join(s.sandbox.tmp, 'historique.json');
    await chooseFromMenu(s.app, 'Menu du compte', "Exporter tout l'historique…");
    await saveInDialog("Exporter tout l'historique (fichier non chiffré)", path);
    await s.app.waitForText(`3 conversations exportées dans ${path}. ${NOT_ENCRYPTED}`);
    const saved = JSON.parse(readFileSync(path, 'utf8'));
    assert.equal(saved.format, 'zumli-history');
    assert.equal(saved.version, 1);
    assert.deepEqual(
      saved.conversations.map((c) => c.title).sort(),
      ['Factures 2026', TODAY.title, RECIPES.title].sort(),
    );
    assert.ok(existsSync(path));
  });

  s.step('imports the history file into a fresh account', async () => {
    await s.app.click('button[aria-label="Se déconnecter"]');
    await s.app.waitForText('Votre IA. Votre machine. Votre contrôle.');
    await s.app.click('button=Créer un compte');
    await waitFor(async () => (await s.app.textOf('.tabs .on')) === 'Créer un compte', {
      what: 'the sign-up tab',
    });
    await s.app.type('input[autocomplete="username"]', FRESH.name);
    const [password, confirmation] = await s.app.browser.$$('input[type="password"]');
    await password.setValue(FRESH.password);
    await confirmation.setValue(FRESH.password);
    await s.app.click('.auth-submit');
    await s.app.waitForText(`Bonjour ${FRESH.name}`);
    assert.equal(await s.app.execute(() => document.querySelectorAll('.conv').length), 0);

    // The menu item opens the system's file chooser; the file is handed to the page's file input instead, as
    // WebDriver does for a chooser.
    await s.app.click('button[aria-label="Menu du compte"]');
    await waitFor(
      async () =>
        (
          await s.app.execute(() =>
            [...document.querySelectorAll('[role="menuitem"]')].map((e) => e.textContent),
          )
        ).includes('Importer un historique…'),
      { what: 'the import item' },
    );
    await s.app.browser.keys('Escape');
    const input = await s.app.browser.$('input[type="file"][accept^=".json"]');
    await input.addValue(join(s.sandbox.tmp, 'historique.json'));
    await s.app.waitForText('3 conversations importées.');
    await s.app.screenshot('imported');
    const titles = await s.app.execute(() =>
      [...document.querySelectorAll('.conv-name')].map((n) => n.textContent),
    );
    assert.deepEqual(titles.sort(), ['Factures 2026', TODAY.title, RECIPES.title].sort());
    await s.app.click(`button.conv-title*=${TODAY.title}`);
    await s.app.waitForText(NEW_REPLY);
  });
});
