// The desktop's Secret Service for the run's session bus: one GNOME Keyring daemon, started unlocked the first
// time a scenario needs it, with its own home outside every sandbox so that it outlives them. Accounts whose
// session a scenario opens straight away keep their data key there, as the app does at sign-in.
import { spawn, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from './sandbox.mjs';
import { dataKeyOf } from './session.mjs';

const SERVICE = 'org.freedesktop.secrets';
const SCHEMA = 'ai.zumli.ZumliAI.Secret';

/** Whether a Secret Service owns its name on the session bus of `env`. */
export function secretServiceRunning(env = process.env) {
  const probe = spawnSync(
    'dbus-send',
    [
      '--session',
      '--print-reply',
      '--dest=org.freedesktop.DBus',
      '/org/freedesktop/DBus',
      'org.freedesktop.DBus.NameHasOwner',
      `string:${SERVICE}`,
    ],
    { env, encoding: 'utf8' },
  );
  return /boolean true/.test(probe.stdout ?? '');
}

/** Starts the keyring daemon on the run's session bus unless a Secret Service already answers there. */
export async function ensureSecretService() {
  if (secretServiceRunning()) return;
  const bus = process.env.DBUS_SESSION_BUS_ADDRESS ?? '';
  const home = join(
    tmpdir(),
    `zumli-e2e-keyring-${createHash('sha256').update(bus).digest('hex').slice(0, 12)}`,
  );
  mkdirSync(join(home, 'data'), { recursive: true });
  // --daemonize: the daemon stays for the rest of the bus's life, across the scenario files' processes.
  const daemon = spawn('gnome-keyring-daemon', ['--daemonize', '--unlock', '--components=secrets'], {
    env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'data') },
    stdio: ['pipe', 'ignore', 'pipe'],
  });
  let said = '';
  daemon.stderr.on('data', (chunk) => (said += chunk.toString()));
  daemon.stdin.end('trousseau-e2e');
  await waitFor(() => secretServiceRunning(), {
    timeout: 30_000,
    what: `the Secret Service on the bus (${said})`,
  });
}

/** Keeps `secret` under the app's page-side name `name` (the core prefixes the page's names with "page:"). */
export async function storePageSecret(name, secret) {
  await ensureSecretService();
  const stored = spawnSync(
    'secret-tool',
    ['store', '--label=ZUMLI AI (e2e)', 'xdg:schema', SCHEMA, 'name', `page:${name}`],
    { input: secret, encoding: 'utf8' },
  );
  if (stored.status !== 0) throw new Error(`secret-tool store failed: ${stored.stderr}`);
}

/** Keeps the data key of the test account `userId` (see session.mjs) in the keyring, as a sign-in does. */
export async function keepDataKey(userId) {
  await storePageSecret(`account:${userId}`, dataKeyOf(userId).toString('base64'));
}

/** A session bus of its own with nothing on it and nothing it can start: a desktop without a Secret Service,
 * where every other part of the window still finds a bus (a missing bus makes some of them wait). */
export async function bareSessionBus(s) {
  const socket = join(s.sandbox.tmp, 'bare-bus');
  const config = join(s.sandbox.tmp, 'bare-bus.conf');
  writeFileSync(
    config,
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=${socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`,
  );
  const bus = spawn('dbus-daemon', ['--nofork', `--config-file=${config}`], { stdio: 'ignore' });
  s.cleanup(() => {
    if (bus.exitCode === null) bus.kill('SIGTERM');
  });
  await waitFor(() => existsSync(socket), { timeout: 10_000, what: 'the bare session bus' });
  return `unix:path=${socket}`;
}
