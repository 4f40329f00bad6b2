// Each account's conversations on disk: what one account writes is found in no file of the data folders, another
// account does not list it, and after a restart it is readable again, straight away with a Secret Service to
// keep the account's key, after the password without one.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { App } from '../lib/app.mjs';
import { bareSessionBus, ensureSecretService } from '../lib/keyring.mjs';
import { send } from '../lib/chat.mjs';
import { scenario } from '../lib/scenario.mjs';
import { accountStorage, SESSION_PASSWORD } from '../lib/session.mjs';

const MODEL = 'qwen3:4b-instruct';
const MARKER = 'Marqueur privé 7Q3ZK9 : la réunion du conseil est mardi';
const FIRST = { name: 'Ama Mensah', password: 'mot de passe 1' };
const SECOND = { name: 'Kofi Boateng', password: 'mot de passe 2' };
const ACCOUNT_SCREEN = 'Votre IA. Votre machine. Votre contrôle.';
const KEYRING_MISSING =
  "Votre trousseau n'est pas disponible\u202f: saisissez votre mot de passe pour ouvrir vos conversations.";

/** Every file below `folder`, recursively. */
function filesUnder(folder) {
  return readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => join(entry.parentPath ?? entry.path, entry.name));
}

/** The files below `folder` holding `text` in UTF-8 or UTF-16 (WebKit keeps some strings in either). */
function filesHolding(folder, text) {
  const needles = [Buffer.from(text, 'utf8'), Buffer.from(text, 'utf16le')];
  return filesUnder(folder).filter((file) => {
    const bytes = readFileSync(file);
    return needles.some((needle) => bytes.includes(needle));
  });
}

async function signUp(app, { name, password }) {
  await app.click('button=Créer un compte');
  await app.type('input[autocomplete="username"]', name);
  const [first, confirmation] = await app.browser.$$('input[type="password"]');
  await first.setValue(password);
  await confirmation.setValue(password);
  await app.click('.auth-submit');
  await app.waitForText(`Bonjour ${name}, comment puis-je vous aider\u202f?`);
}

async function signOut(app) {
  await app.click('button[aria-label="Se déconnecter"]');
  await app.waitForText(ACCOUNT_SCREEN);
}

scenario('private conversations on disk', (s) => {
  s.setup(async () => {
    s.sandbox.installEngine();
    s.sandbox.writeScenario({ models: [MODEL] });
    await s.sandbox.startEngine();
    // The run's Secret Service keeps the account's key across restarts.
    await ensureSecretService();
    s.app = await App.launch(s.sandbox, {
      name: 'privacy',
      localStorage: { 'zumli.model': MODEL },
    });
    await s.app.waitForText(ACCOUNT_SCREEN);
  });

  s.step('a sentence written by one account is in no file once the app is closed', async () => {
    await signUp(s.app, FIRST);
    await send(s.app, MARKER);
    await s.app.waitForText(MARKER);
    await s.app.screenshot('marker-sent');
    await s.app.close();
    s.app = null;
    // The search reads WebKit's storage: the account's name, kept in clear in local storage, is found.
    assert.notDeepEqual(filesHolding(s.sandbox.home, FIRST.name), [], 'the search finds nothing at all');
    assert.deepEqual(filesHolding(s.sandbox.home, MARKER), []);
    assert.deepEqual(filesHolding(s.sandbox.home, '7Q3ZK9'), []);
  });

  s.step(
    'after a restart with the Secret Service, the account is signed in and its history readable',
    async () => {
      s.app = await App.launch(s.sandbox, {
        name: 'privacy-keyring',
        watch: ['.tabs'],
      });
      await s.app.waitForText(MARKER);
      const seen = await s.app.seen();
      assert.ok(!seen.some((entry) => entry.selector === '.tabs'), 'the account screen was shown');
      await s.app.screenshot('restarted-with-keyring');
    },
  );

  s.step('another account does not list it', async () => {
    await signOut(s.app);
    await signUp(s.app, SECOND);
    await s.app.screenshot('second-account');
    assert.ok(!(await s.app.bodyText()).includes(MARKER));
    await signOut(s.app);
    await s.app.type('input[autocomplete="username"]', FIRST.name);
    await s.app.type('input[type="password"]', FIRST.password);
    await s.app.click('.auth-submit');
    await s.app.waitForText(MARKER);
    await s.app.close();
    s.app = null;
  });

  s.step('without a Secret Service, the password is asked, then the history is readable', async () => {
    s.app = await App.launch(s.sandbox, {
      name: 'privacy-no-keyring',
      env: { DBUS_SESSION_BUS_ADDRESS: await bareSessionBus(s) },
    });
    await s.app.waitForText(KEYRING_MISSING);
    assert.ok(!(await s.app.bodyText()).includes(MARKER));
    await s.app.screenshot('password-asked');
    await s.app.type('input[type="password"]', FIRST.password);
    await s.app.click('.auth-submit');
    await s.app.waitForText(MARKER);
    await s.app.screenshot('readable-after-password');
  });
});

scenario('an older account moved out of the clear', (s) => {
  const OLDER = { id: '0b8e3c1a-7d2f-4a6b-9c5e-1f3a5b7d9e2c', name: 'Esi Owusu' };
  const OLD_MARKER = 'Ancien marqueur 4HX8PW : le bail se termine en juin';

  s.step('a clear history is found on disk before the first sign-in after the update', async () => {
    s.sandbox.installEngine();
    s.sandbox.writeScenario({ models: [MODEL] });
    await s.sandbox.startEngine();
    await ensureSecretService();
    // An account made before conversations were encrypted: a password hash, no vault.
    const storage = accountStorage(OLDER, MODEL);
    const users = JSON.parse(storage['kolta.users.v1']);
    delete users[0].vault;
    storage['kolta.users.v1'] = JSON.stringify(users);
    s.app = await App.launch(s.sandbox, { name: 'privacy-older', localStorage: storage });
    await s.app.waitForText(ACCOUNT_SCREEN);
    const stored = await s.app.browser.executeAsync(
      (userId, marker, done) => {
        const request = indexedDB.open('kolta-db', 1);
        request.onupgradeneeded = () => request.result.createObjectStore('convs');
        request.onsuccess = () => {
          const tx = request.result.transaction('convs', 'readwrite');
          const conversation = {
            id: 'c-older',
            title: 'Bail',
            updated: Date.now(),
            msgs: [
              { role: 'user', content: marker },
              { role: 'assistant', content: 'Noté.' },
            ],
          };
          tx.objectStore('convs').put([conversation], userId);
          tx.oncomplete = () => {
            request.result.close();
            done(true);
          };
          tx.onerror = () => done(String(tx.error));
        };
      },
      OLDER.id,
      OLD_MARKER,
    );
    assert.equal(stored, true);
    await s.app.close();
    s.app = null;
    const before = filesHolding(s.sandbox.home, '4HX8PW');
    console.log(`files holding the marker before the sign-in: ${before.join(', ')}`);
    assert.notDeepEqual(before, []);
  });

  s.step('after the sign-in the history is readable and no file holds it in clear', async () => {
    s.app = await App.launch(s.sandbox, { name: 'privacy-older-moved' });
    await s.app.type('input[autocomplete="username"]', OLDER.name);
    await s.app.type('input[type="password"]', SESSION_PASSWORD);
    await s.app.click('.auth-submit');
    await s.app.waitForText(OLD_MARKER);
    await s.app.screenshot('older-account-moved');
    await s.app.close();
    s.app = null;
    const after = filesHolding(s.sandbox.home, '4HX8PW');
    console.log(
      `files holding the marker after the sign-in: ${after.length === 0 ? 'none' : after.join(', ')}`,
    );
    assert.deepEqual(after, []);
  });
});
