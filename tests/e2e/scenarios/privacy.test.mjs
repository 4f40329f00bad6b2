// Each account's conversations on disk: what one account writes is found in no file of the data folders, another
// account does not list it, and after a restart it is readable again, straight away with a Secret Service to
// keep the account's key, after the password without one.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { App } from '../lib/app.mjs';
import { send } from '../lib/chat.mjs';
import { waitFor } from '../lib/sandbox.mjs';
import { scenario } from '../lib/scenario.mjs';

const MODEL = 'qwen3:4b-instruct';
const MARKER = 'Marqueur privé 7Q3ZK9 : la réunion du conseil est mardi';
const FIRST = { name: 'Ama Mensah', password: 'mot de passe 1' };
const SECOND = { name: 'Kofi Boateng', password: 'mot de passe 2' };
const ACCOUNT_SCREEN = 'Votre IA. Votre machine. Votre contrôle.';
const KEYRING_MISSING =
  "Votre trousseau n'est pas disponible : saisissez votre mot de passe pour ouvrir vos conversations.";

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
    // A Secret Service on the run's session bus; its login keyring is made and unlocked with the password
    // read from its input.
    const keyring = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
      env: s.sandbox.env(),
      stdio: ['pipe', 'ignore', 'pipe'],
    });
    keyring.stdin.end('trousseau-e2e');
    s.cleanup(() => {
      if (keyring.exitCode === null) keyring.kill('SIGTERM');
    });
    let said = '';
    keyring.stderr.on('data', (chunk) => (said += chunk.toString()));
    await waitFor(
      () => {
        if (keyring.exitCode !== null) throw new Error(`gnome-keyring-daemon ended: ${said}`);
        return new Promise((resolve) => {
          const probe = spawn(
            'dbus-send',
            [
              '--session',
              '--print-reply',
              '--dest=org.freedesktop.DBus',
              '/org/freedesktop/DBus',
              'org.freedesktop.DBus.NameHasOwner',
              'string:org.freedesktop.secrets',
            ],
            { env: s.sandbox.env(), stdio: ['ignore', 'pipe', 'ignore'] },
          );
          let out = '';
          probe.stdout.on('data', (chunk) => (out += chunk.toString()));
          probe.on('exit', () => resolve(/boolean true/.test(out)));
        });
      },
      { timeout: 30_000, what: 'the Secret Service on the session bus' },
    );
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
      env: {
        DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(s.sandbox.tmp, 'no-bus')}`,
      },
    });
    const started = Date.now();
    await s.app.waitForText(KEYRING_MISSING, { timeout: 150_000 });
    console.log(`the password was asked ${Date.now() - started} ms after the launch`);
    assert.ok(!(await s.app.bodyText()).includes(MARKER));
    await s.app.screenshot('password-asked');
    await s.app.type('input[type="password"]', FIRST.password);
    await s.app.click('.auth-submit');
    await s.app.waitForText(MARKER);
    await s.app.screenshot('readable-after-password');
  });
});
