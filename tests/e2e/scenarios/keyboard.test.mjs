// A whole session with the keyboard only, never the mouse: signing up, sending, copying a reply, deleting a
// conversation through its dialog, approving and refusing actions in agent mode. After each dialog, focus must
// be back where the user was.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Key } from 'webdriverio';
import { App } from '../lib/app.mjs';
import { waitFor } from '../lib/sandbox.mjs';
import { scenario } from '../lib/scenario.mjs';

const MODEL = 'qwen3:4b-instruct';
const NAME = 'Kofi Clavier';
const PASSWORD = 'mot de passe clavier';
const CHECK_ICON = 'M5 12l5 5 9-10';
const MAX_TABS = 40;

const call = (name, args) => ({ function: { name, arguments: args } });

/** A short description of the focused element: tag, name and classes. */
function focused(app) {
  return app.execute(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return 'body';
    const name = el.getAttribute('aria-label') ?? el.textContent.trim().slice(0, 40);
    return `${el.tagName.toLowerCase()}${el.className ? `.${el.className.split(' ').join('.')}` : ''} "${name}"`;
  });
}

/** Types `keys` one after the other, each pressed and released (characters, or Key values such as Key.Tab). */
async function type(app, ...keys) {
  const action = app.browser.action('key');
  for (const key of keys.flatMap((k) => (k.length === 1 ? [k] : [...k]))) action.down(key).up(key);
  await action.perform();
}

const focusMatches = (app, selector) =>
  app.execute((css) => document.activeElement?.matches(css) ?? false, selector);

/** Presses Tab (Shift+Tab with `back`) until the focused element matches `selector`; fails after 40 presses. */
async function tabTo(app, selector, { back = false } = {}) {
  for (let i = 0; i < MAX_TABS; i += 1) {
    if (await focusMatches(app, selector)) return;
    await app.browser.keys(back ? ['Shift', 'Tab'] : ['Tab']);
  }
  assert.fail(`Tab never reached ${selector}; focus is on ${await focused(app)}`);
}

async function expectFocus(app, selector) {
  assert.ok(await focusMatches(app, selector), `focus should be on ${selector}, is on ${await focused(app)}`);
}

scenario('keyboard only', (s) => {
  let work;

  s.step('signs up with the keyboard', async () => {
    work = join(s.sandbox.root, 'projet');
    mkdirSync(work);
    s.sandbox.installEngine();
    s.sandbox.writeScenario({ models: [MODEL] });
    await s.sandbox.startEngine();
    s.app = await App.launch(s.sandbox, {
      name: 'keyboard',
      localStorage: { 'zumli.model': MODEL, 'kolta.root': work },
    });
    await s.app.waitForText('Votre IA. Votre machine. Votre contrôle.');
    await expectFocus(s.app, '#account-name');
    await type(s.app, NAME, Key.Tab, PASSWORD, Key.Tab, PASSWORD, Key.Enter);
    await s.app.waitForText(`Bonjour ${NAME}`);
    // The composer takes the focus once the main screen has settled, a moment after the greeting shows.
    await waitFor(() => focusMatches(s.app, 'textarea'), { timeout: 5000, what: 'the focus on the composer' });
  });

  s.step('sends a message and copies the reply', async () => {
    s.sandbox.writeScenario({ models: [MODEL], chat: [{ reply: 'Voici **la réponse**.' }] });
    await type(s.app, 'Bonjour', Key.Enter);
    await s.app.waitForText('Voici la réponse.');
    await tabTo(s.app, 'button[aria-label="Copier"]', { back: true });
    await s.app.browser.keys('Enter');
    await expectFocus(s.app, 'button[aria-label="Copier"]');
    assert.equal(
      await s.app.execute(() => document.activeElement.querySelector('path').getAttribute('d')),
      CHECK_ICON,
    );
    await s.app.screenshot('copied');
  });

  s.step('deletes the conversation through its dialog, focus coming back each time', async () => {
    // The history is one Tab stop, on the open conversation; Delete asks (the row's buttons are for the mouse).
    await tabTo(s.app, '.conv.active .conv-title', { back: true });
    await s.app.browser.keys('Delete');
    await s.app.waitForSelector('.modal[role="alertdialog"]');
    await expectFocus(s.app, '.modal .btn.ghost');
    // Tab stays inside the dialog: Supprimer, then back to Annuler.
    await s.app.browser.keys('Tab');
    await expectFocus(s.app, '.modal .btn.danger');
    await s.app.browser.keys('Tab');
    await expectFocus(s.app, '.modal .btn.ghost');
    await s.app.browser.keys(['Shift', 'Tab']);
    await expectFocus(s.app, '.modal .btn.danger');
    await s.app.screenshot('delete-dialog');

    await s.app.browser.keys('Escape');
    await expectFocus(s.app, '.conv.active .conv-title');
    await s.app.browser.keys('Delete');
    await s.app.waitForSelector('.modal[role="alertdialog"]');
    await type(s.app, Key.Tab, Key.Enter);
    await s.app.waitForText('Aucune conversation.');
    // The row that opened the dialog left with its conversation: focus goes to the composer.
    await expectFocus(s.app, 'textarea');
  });

  s.step('approves a write and refuses a deletion in agent mode', async () => {
    s.sandbox.writeScenario({
      models: [MODEL],
      chat: [
        {
          tool_calls: [
            call('write_file', { path: 'notes/bonjour.txt', content: 'Bonjour le monde' }),
            call('delete_path', { path: 'notes' }),
          ],
        },
        { reply: 'Le fichier est prêt.' },
      ],
    });
    await type(s.app, 'Prépare une note', Key.Enter);
    await s.app.waitForSelector('.modal.wide[role="alertdialog"]');
    await expectFocus(s.app, '.modal .btn.ghost');
    await s.app.browser.keys('Tab');
    await expectFocus(s.app, '.modal .btn.primary');
    await s.app.browser.keys('Tab');
    await expectFocus(s.app, '.modal .btn.whole-row');
    await s.app.browser.keys('Tab');
    // The preview can be scrolled from the keyboard: it is the dialog's first stop.
    await expectFocus(s.app, '.modal .ask-pre');
    await s.app.browser.keys(['Shift', 'Tab']);
    await expectFocus(s.app, '.modal .btn.whole-row');
    await s.app.browser.keys(['Shift', 'Tab']);
    await expectFocus(s.app, '.modal .btn.primary');
    await s.app.browser.keys('Enter');

    await s.app.waitForText('Supprimer définitivement');
    await expectFocus(s.app, '.modal .btn.ghost');
    await s.app.browser.keys('Enter');
    await s.app.waitForText('Le fichier est prêt.');
    await expectFocus(s.app, 'textarea');
    assert.equal(readFileSync(join(work, 'notes', 'bonjour.txt'), 'utf8'), 'Bonjour le monde');
    assert.ok(existsSync(join(work, 'notes')));
    const steps = await s.app.execute(() =>
      [...document.querySelectorAll('.steps > details > summary')].map((el) => el.textContent),
    );
    // A refused step shows the word before its name (and reads so); a successful one says it after.
    assert.deepEqual(steps, ['Écrire notes/bonjour.txt, réussi', 'RefuséSupprimer notes']);
    await s.app.screenshot('agent-done');
  });
});
