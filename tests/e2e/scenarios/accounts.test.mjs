// Local accounts and the conversation store in the real app: an account survives a restart, sign-in ignores
// letter case and greets the stored name, and a change made just before the window closes is still stored.
import assert from 'node:assert/strict';
import { App } from '../lib/app.mjs';
import { scenario } from '../lib/scenario.mjs';

const MODEL = 'qwen3:4b-instruct';
const NAME = 'Ama Mensah';
const PASSWORD = 'mot de passe 1';
const GREETING = `Bonjour ${NAME}, comment puis-je vous aider\u202f?`;
const ACCOUNT_SCREEN = 'Votre IA. Votre machine. Votre contrôle.';

async function prepare(s) {
  s.sandbox.installEngine();
  s.sandbox.writeScenario({ models: [MODEL] });
  await s.sandbox.startEngine();
}

/** Clicks the submit button and gives the milliseconds until the main screen greets the user. */
async function submitAndTime(app) {
  const started = Date.now();
  await app.click('.auth-submit');
  await app.waitForText(GREETING);
  return Date.now() - started;
}

scenario('accounts across restarts', (s) => {
  s.step('signs up on a machine without accounts', async () => {
    await prepare(s);
    s.app = await App.launch(s.sandbox, { name: 'accounts', localStorage: { 'zumli.model': MODEL } });
    await s.app.waitForText(ACCOUNT_SCREEN);
    assert.equal(await s.app.textOf('.tabs .on'), 'Créer un compte');
    await s.app.screenshot('sign-up');
    await s.app.type('input[autocomplete="username"]', `  ${NAME} `);
    const [password, confirmation] = await s.app.browser.$$('input[type="password"]');
    await password.setValue(PASSWORD);
    await confirmation.setValue(PASSWORD);
    const ms = await submitAndTime(s.app);
    console.log(`sign-up took ${ms} ms (PBKDF2 150000 rounds in the web view, plus the screen change)`);
    await s.app.screenshot('signed-up');
    const stored = await s.app.execute(() => JSON.parse(localStorage.getItem('kolta.users.v1')));
    assert.equal(stored.length, 1);
    assert.equal(stored[0].name, NAME);
    assert.ok(!JSON.stringify(stored).includes(PASSWORD));
  });

  s.step('lands on the same user after a restart, without the account screen', async () => {
    await s.app.close();
    s.app = await App.launch(s.sandbox, { name: 'accounts-restart', watch: ['.auth-sub', '.tabs'] });
    await s.app.waitForText(GREETING);
    const seen = await s.app.seen();
    assert.ok(!seen.some((entry) => entry.selector === '.tabs'), 'the account screen was shown');
    await s.app.screenshot('restarted');
  });

  s.step('signs out, then signs in with other letter case and is greeted by the stored name', async () => {
    await s.app.click('button[aria-label="Se déconnecter"]');
    await s.app.waitForText(ACCOUNT_SCREEN);
    assert.equal(await s.app.textOf('.tabs .on'), 'Connexion');
    // The account just left is offered again, as after a restart: only its password is to type.
    assert.equal(await s.app.execute(() => document.querySelector('#account-name').value), NAME);
    assert.equal(await s.app.execute(() => document.activeElement?.id), 'account-password');
    await s.app.screenshot('signed-out');
    await s.app.type('input[autocomplete="username"]', NAME.toUpperCase());
    await s.app.type('input[type="password"]', PASSWORD);
    const ms = await submitAndTime(s.app);
    console.log(`sign-in took ${ms} ms (PBKDF2 150000 rounds in the web view, plus the screen change)`);
    const hashMs = await s.app.browser.executeAsync((done) => {
      const salt = crypto.getRandomValues(new Uint8Array(16));
      const started = performance.now();
      crypto.subtle
        .importKey('raw', new TextEncoder().encode('mot de passe 1'), 'PBKDF2', false, ['deriveBits'])
        .then((key) => crypto.subtle.deriveBits({ name: 'PBKDF2', hash: 'SHA-256', salt, iterations: 150000 }, key, 256))
        .then(() => done(Math.round(performance.now() - started)));
    });
    console.log(`one password hash in the web view: ${hashMs} ms`);
    await s.app.screenshot('signed-in');
  });

  s.step('keeps a change made just before the window closes', async () => {
    await s.app.type('textarea', 'Une question juste avant de fermer');
    await s.app.browser.keys('Enter');
    await s.app.waitForText('Une question juste avant de fermer');
    await s.app.close();
    s.app = await App.launch(s.sandbox, { name: 'accounts-after-close' });
    // The main screen opens on the newest conversation: the one written just before the close.
    await s.app.waitForText('Écho : Une question juste avant de fermer', { timeout: 20_000 });
    await s.app.waitForText(NAME);
    await s.app.screenshot('after-close');
  });
});
