// A private machine for one scenario: its own HOME and XDG folders, a free port for the engine, the fake
// engine's scenario and request record, the app's command log. Everything it started is ended by dispose().
import { spawn } from 'node:child_process';
import {
  chmodSync,
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fakeEngineBinary } from './paths.mjs';

/** A TCP port nobody listens on right now. */
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/** Waits until `check()` gives a truthy value; fails with `what` after `timeout` ms. */
export async function waitFor(check, { timeout = 60_000, interval = 100, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out after ${timeout} ms waiting for ${what}${last ? `: ${last.message}` : ''}`);
    }
    await new Promise((resolve) => setTimeout(resolve, interval));
  }
}

export class Sandbox {
  /** Makes the folders; `name` only labels the temporary folder. */
  static async create(name) {
    const sandbox = new Sandbox(name);
    sandbox.enginePort = await freePort();
    return sandbox;
  }

  constructor(name) {
    this.root = mkdtempSync(join(tmpdir(), `zumli-e2e-${name.replace(/[^a-z0-9]+/gi, '-')}-`));
    this.home = join(this.root, 'home');
    this.dataHome = join(this.home, '.local', 'share');
    this.configHome = join(this.home, '.config');
    this.cacheHome = join(this.home, '.cache');
    this.stateHome = join(this.home, '.local', 'state');
    this.runtimeDir = join(this.root, 'runtime');
    this.tmp = join(this.root, 'tmp');
    this.recordDir = join(this.root, 'engine-record');
    this.scenarioFile = join(this.root, 'engine-scenario.json');
    this.commandLog = join(this.root, 'commands.log');
    for (const dir of [
      this.dataHome,
      this.configHome,
      this.cacheHome,
      this.stateHome,
      this.tmp,
      this.recordDir,
    ]) {
      mkdirSync(dir, { recursive: true });
    }
    mkdirSync(this.runtimeDir, { mode: 0o700 });
    this.extraEnv = {};
    this.engines = [];
  }

  /** The folder where the app installs the engine. */
  get installDir() {
    return join(this.dataHome, 'zumli-ai', 'ollama');
  }

  get engineHost() {
    return `127.0.0.1:${this.enginePort}`;
  }

  /** The environment of everything started for this scenario (the app inherits it through the driver). */
  env(extra = {}) {
    const base = {
      PATH: '/usr/local/bin:/usr/bin:/bin',
      HOME: this.home,
      XDG_DATA_HOME: this.dataHome,
      XDG_CONFIG_HOME: this.configHome,
      XDG_CACHE_HOME: this.cacheHome,
      XDG_STATE_HOME: this.stateHome,
      XDG_RUNTIME_DIR: this.runtimeDir,
      TMPDIR: this.tmp,
      LANG: 'C.UTF-8',
      OLLAMA_HOST: this.engineHost,
      ZUMLI_FAKE_ENGINE_SCENARIO: this.scenarioFile,
      ZUMLI_FAKE_ENGINE_RECORD: this.recordDir,
      ZUMLI_DEBUG_COMMAND_LOG: this.commandLog,
      // Marks every process of this scenario, so dispose() can end exactly those.
      ZUMLI_E2E_SANDBOX: this.root,
    };
    for (const [name, value] of Object.entries(process.env)) {
      // The display and session of the run, WebKit's own switches (to compare rendering modes) and the
      // sanitizers' options (to run a sanitized build).
      const passed = ['DISPLAY', 'WAYLAND_DISPLAY', 'XAUTHORITY', 'DBUS_SESSION_BUS_ADDRESS'].includes(name);
      if (passed || /^(WEBKIT|ASAN|UBSAN|LSAN)_/.test(name)) base[name] = value;
    }
    return { ...base, ...this.extraEnv, ...extra };
  }

  /** Sets variables for everything started afterwards (e.g. ZUMLI_DOWNLOAD_BASE). */
  setEnv(values) {
    Object.assign(this.extraEnv, values);
  }

  /** Writes the fake engine's scenario (re-read by the engine on every request). */
  writeScenario(scenario) {
    writeFileSync(this.scenarioFile, JSON.stringify(scenario, null, 2));
  }

  /** Puts the fake engine where the app looks for an installed engine; `broken` leaves out the inference server. */
  installEngine({ broken = false } = {}) {
    mkdirSync(join(this.installDir, 'bin'), { recursive: true });
    copyFileSync(fakeEngineBinary, join(this.installDir, 'bin', 'ollama'));
    chmodSync(join(this.installDir, 'bin', 'ollama'), 0o755);
    if (!broken) {
      mkdirSync(join(this.installDir, 'lib', 'ollama'), { recursive: true });
      writeFileSync(join(this.installDir, 'lib', 'ollama', 'llama-server'), '#!/bin/sh\nexit 0\n', {
        mode: 0o755,
      });
    }
  }

  /** Starts the fake engine on this scenario's port and waits until it answers. */
  async startEngine(extraEnv = {}) {
    const child = spawn(fakeEngineBinary, ['serve'], {
      env: this.env(extraEnv),
      stdio: ['ignore', 'ignore', 'inherit'],
    });
    this.engines.push(child);
    await waitFor(
      async () => {
        const answer = await fetch(`http://${this.engineHost}/`);
        return answer.ok;
      },
      { what: 'the fake engine to listen' },
    );
    return child;
  }

  /** Every request the fake engine(s) received so far: {method, path, body}. */
  engineRequests() {
    const file = join(this.recordDir, 'requests.ndjson');
    if (!existsSync(file)) return [];
    return readFileSync(file, 'utf8')
      .split('\n')
      .filter((line) => line.trim() !== '')
      .map((line) => JSON.parse(line));
  }

  /**
   * Answers the fake engine(s) saw abandoned: the client closed the connection before the whole answer was
   * sent, `[{path, at_ms}]` (`at_ms`: wall-clock milliseconds when the engine saw it closed).
   */
  abandonedAnswers() {
    const file = join(this.recordDir, 'abandoned.ndjson');
    if (!existsSync(file)) return [];
    return readFileSync(file, 'utf8')
      .split('\n')
      .filter((line) => line.trim() !== '')
      .map((line) => JSON.parse(line));
  }

  /** The names of the commands the page called, in order (from the app's command log). */
  commands() {
    if (!existsSync(this.commandLog)) return [];
    return readFileSync(this.commandLog, 'utf8')
      .split('\n')
      .filter((line) => line !== '');
  }

  /** Process ids of everything started for this scenario that is still alive (the app, WebKit's, engines). */
  processes() {
    const marker = `ZUMLI_E2E_SANDBOX=${this.root}`;
    const found = [];
    for (const entry of readdirSync('/proc')) {
      if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
      try {
        const environ = readFileSync(`/proc/${entry}/environ`, 'latin1').split('\0');
        if (environ.includes(marker)) found.push(Number(entry));
      } catch {
        // gone already, or not ours
      }
    }
    return found;
  }

  /** Ends every process of this scenario and removes its folders. */
  async dispose({ keep = false } = {}) {
    for (const child of this.engines) if (child.exitCode === null) child.kill('SIGTERM');
    for (const pid of this.processes()) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // already ended
      }
    }
    await waitFor(() => this.processes().length === 0, {
      timeout: 10_000,
      what: 'the scenario processes to end',
    }).catch(() => {});
    if (!keep) rmSync(this.root, { recursive: true, force: true });
  }
}
