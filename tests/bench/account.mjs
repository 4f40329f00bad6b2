// The benchmarks' user: an account made through the account screen, as a person would, so its conversations
// are encrypted under its own key like every user's. When the sandbox's keyring did not keep the account open
// across a reload, the password is typed again.
import { App } from '../e2e/lib/app.mjs';

const PASSWORD = 'banc d’essai 1';
const ACCOUNT_SCREEN = 'Votre IA. Votre machine. Votre contrôle.';

/**
 * Starts the app on a fresh profile with `model` chosen and signs up `userName`; gives the app on the main
 * screen and the new account's id. With `beforeSignUp` (given the app), runs it while the account screen shows.
 */
export async function launchSignedUp(sandbox, { launchName, userName, model, beforeSignUp }) {
  const app = await App.launch(sandbox, {
    name: launchName,
    localStorage: { 'zumli.model': model, 'kolta.theme': 'light' },
  });
  await app.browser.setTimeout({ script: 600_000 });
  await app.waitForText(ACCOUNT_SCREEN);
  if (beforeSignUp) await beforeSignUp(app);
  await app.type('input[autocomplete="username"]', userName);
  const [password, confirmation] = await app.browser.$$('input[type="password"]');
  await password.setValue(PASSWORD);
  await confirmation.setValue(PASSWORD);
  await app.click('.auth-submit');
  await app.waitForText(`Bonjour ${userName}`, { timeout: 120_000 });
  const id = await app.execute(() => localStorage.getItem('kolta.session.v1'));
  if (!id) throw new Error('the new account has no session');
  return { app, id };
}

/** After a reload: signs `userName` in again when the account screen asks for the password. */
export async function reopenAccount(app, userName) {
  const greeting = `Bonjour ${userName}`;
  await app.waitForText(new RegExp(`${greeting}|Se connecter`), { timeout: 120_000 });
  if ((await app.bodyText()).includes(greeting)) return;
  await app.type('input[autocomplete="username"]', userName);
  await (await app.browser.$('input[type="password"]')).setValue(PASSWORD);
  await app.click('.auth-submit');
  await app.waitForText(greeting, { timeout: 300_000 });
}

/**
 * Stores `list` as the user's conversations in the page's former clear store, then reloads: opening the
 * account moves them into its encrypted store, as it does for a history kept before encryption.
 */
export async function seedHistory(app, user, list) {
  const stored = await app.browser.executeAsync(
    (id, conversations, done) => {
      const request = indexedDB.open('kolta-db', 1);
      request.onupgradeneeded = () => request.result.createObjectStore('convs');
      request.onerror = () => done(String(request.error));
      request.onsuccess = () => {
        const db = request.result;
        const tx = db.transaction('convs', 'readwrite');
        tx.objectStore('convs').put(conversations, id);
        tx.oncomplete = () => {
          db.close();
          done(true);
        };
        tx.onerror = () => done(String(tx.error));
      };
    },
    user.id,
    list,
  );
  if (stored !== true) throw new Error(`the conversations were not stored: ${stored}`);
  await app.browser.refresh();
  await reopenAccount(app, user.name);
}
