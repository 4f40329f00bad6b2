// The real app, started by WebKitWebDriver with --automation inside a sandbox, and the few actions the
// scenarios need: wait for text, click, type, run a script in the page, take screenshots.
import { spawn } from 'node:child_process';
import { mkdirSync, readlinkSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { remote } from 'webdriverio';
import { ensureSecretService, keepDataKey } from './keyring.mjs';
import { appBinary, checkBuilt, outputDir, webDriverBinary } from './paths.mjs';
import { freePort, waitFor } from './sandbox.mjs';

/** Generous default for every wait: the machine may be a loaded two-core one. */
export const WAIT = 60_000;

// Runs in the first document before the page's own scripts: seeds local storage and records every text the
// watched elements show, so short-lived states (a status line that lasts a few milliseconds) can be checked.
function startScript({ localStorage = {}, watch = [] }) {
  return `(() => {
  const items = ${JSON.stringify(localStorage)};
  for (const key of Object.keys(items)) window.localStorage.setItem(key, items[key]);
  const watch = ${JSON.stringify(watch)};
  const seen = (window.__e2eSeen = []);
  if (watch.length === 0) return;
  const last = new Map();
  const look = () => {
    for (const selector of watch) {
      const element = document.querySelector(selector);
      const text = element ? element.textContent : null;
      if (last.get(selector) !== text) {
        last.set(selector, text);
        if (text !== null) seen.push({ selector, text, at: performance.now() });
      }
    }
  };
  new MutationObserver(look).observe(document, { subtree: true, childList: true, characterData: true });
})();`;
}

export class App {
  /**
   * Starts the app in `sandbox`. Options: `localStorage` (items set before the page runs), `watch` (selectors
   * whose every text is recorded, see seen()), `env` (more variables for the app), `name` (screenshot folder).
   * A session in `localStorage` (see session.mjs) gets its account's data key in the run's keyring.
   */
  static async launch(sandbox, { localStorage = {}, watch = [], env = {}, name = 'app' } = {}) {
    checkBuilt();
    // A desktop with a keyring, as most have; an account opened straight away finds its key there.
    await ensureSecretService();
    const session = localStorage['kolta.session.v1'];
    if (session) await keepDataKey(session);
    const port = await freePort();
    const driverEnv = sandbox.env({ ...env, ZUMLI_DEBUG_START_SCRIPT: startScript({ localStorage, watch }) });
    const driver = spawn(webDriverBinary, [`--port=${port}`, '--host=127.0.0.1'], {
      env: driverEnv,
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    let driverErrors = '';
    driver.stderr.on('data', (chunk) => {
      // The app's own standard error comes through the driver's: shown live when asked.
      if (process.env.ZUMLI_E2E_DRIVER_LOG) process.stderr.write(chunk);
      driverErrors = (driverErrors + chunk.toString()).slice(-4000);
    });
    const app = new App(sandbox, driver, name);
    try {
      await waitFor(
        async () => {
          const answer = await fetch(`http://127.0.0.1:${port}/status`);
          return answer.ok;
        },
        { what: 'WebKitWebDriver to listen' },
      );
      app.browser = await remote({
        hostname: '127.0.0.1',
        port,
        path: '/',
        logLevel: 'silent',
        connectionRetryTimeout: 120_000,
        connectionRetryCount: 0,
        capabilities: {
          'webkitgtk:browserOptions': { binary: appBinary, args: ['--automation'] },
          'wdio:enforceWebDriverClassic': true,
        },
      });
    } catch (error) {
      await app.close();
      throw new Error(`the app did not start: ${error.message}\n${driverErrors}`);
    }
    return app;
  }

  constructor(sandbox, driver, name) {
    this.sandbox = sandbox;
    this.driver = driver;
    this.browser = null;
    this.shots = join(outputDir, name);
    this.shotCount = 0;
    rmSync(this.shots, { recursive: true, force: true }); // screenshots of an earlier run
    mkdirSync(this.shots, { recursive: true });
  }

  /** Runs `fn` (a function, serialised) in the page with `args`; returns its JSON-able result. */
  execute(fn, ...args) {
    return this.browser.execute(fn, ...args);
  }

  /** The visible text of the whole page. */
  bodyText() {
    return this.execute(() => (document.body ? document.body.innerText : ''));
  }

  /** The text of the first element matching the CSS selector, or null. */
  textOf(selector) {
    return this.execute((css) => document.querySelector(css)?.textContent ?? null, selector);
  }

  /** Waits until the page shows `text` (a string that must appear, or a RegExp). */
  async waitForText(text, { timeout = WAIT } = {}) {
    const matches = (body) => (text instanceof RegExp ? text.test(body) : body.includes(text));
    try {
      return await waitFor(async () => matches(await this.bodyText()), { timeout, what: `text ${text}` });
    } catch (error) {
      throw new Error(
        `${error.message}\npage text: ${JSON.stringify(await this.bodyText().catch(() => ''))}`,
      );
    }
  }

  /** Waits until an element matches the CSS selector; returns it. */
  async waitForSelector(selector, { timeout = WAIT } = {}) {
    const element = await this.browser.$(selector);
    await element.waitForExist({ timeout });
    return element;
  }

  /** Clicks the element matching `selector` (CSS, or WebdriverIO's `button=Text` form). */
  async click(selector, { timeout = WAIT } = {}) {
    const element = await this.browser.$(selector);
    await element.waitForClickable({ timeout });
    await element.click();
  }

  /** Types `text` into the element matching `selector` (its previous value is replaced). */
  async type(selector, text, { timeout = WAIT } = {}) {
    const element = await this.browser.$(selector);
    await element.waitForDisplayed({ timeout });
    await element.setValue(text);
  }

  /** Everything the watched elements showed since the page started: [{selector, text, at}]. */
  seen() {
    return this.execute(() => window.__e2eSeen ?? []);
  }

  /** Resolves once the page's finite animations and transitions have ended and a frame has been drawn. */
  settled() {
    return this.browser.executeAsync((done) => {
      const finite = document
        .getAnimations()
        .filter((animation) => animation.effect?.getComputedTiming().endTime !== Infinity);
      const frame = () => requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
      Promise.race([
        Promise.allSettled(finite.map((animation) => animation.finished)),
        new Promise((resolve) => setTimeout(resolve, 3000)),
      ]).then(frame);
    });
  }

  /**
   * Saves a screenshot of the page, once its animations have settled, as output/<name>/<NN>-<label>.png and
   * returns its path.
   */
  async screenshot(label) {
    await this.settled();
    this.shotCount += 1;
    const file = join(
      this.shots,
      `${String(this.shotCount).padStart(2, '0')}-${label.replace(/[^a-z0-9]+/gi, '-')}.png`,
    );
    // The view answers a screenshot after its next drawing; a page standing still would never draw again, so
    // an invisible pixel changes on every frame while the screenshot is taken.
    await this.execute(() => {
      const pixel = document.createElement('div');
      pixel.id = '__e2e-pixel';
      pixel.style.cssText =
        'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;z-index:2147483647;opacity:0.004';
      document.documentElement.append(pixel);
      let odd = false;
      const tick = () => {
        if (!pixel.isConnected) return;
        odd = !odd;
        pixel.style.background = odd ? '#000' : '#fff';
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
    try {
      await this.browser.saveScreenshot(file);
    } finally {
      await this.execute(() => document.getElementById('__e2e-pixel')?.remove());
    }
    return file;
  }

  /** Process ids of the app itself (not WebKit's helpers nor engines). */
  appProcesses() {
    return this.sandbox.processes().filter((pid) => {
      try {
        return readlinkSync(`/proc/${pid}/exe`) === appBinary;
      } catch {
        return false;
      }
    });
  }

  /**
   * Closes the app as a user does: it gets SIGTERM, which takes the same path as the window's close button
   * (the window disappears, the page may finish saving, the process ends). Waits for the process to end, then
   * ends the WebDriver session and the driver.
   */
  async close() {
    const pids = this.appProcesses();
    for (const pid of pids) process.kill(pid, 'SIGTERM');
    await waitFor(() => this.appProcesses().length === 0, { timeout: 30_000, what: 'the app to end' }).catch(
      () => {},
    );
    if (this.browser) {
      await this.browser.deleteSession().catch(() => {});
      this.browser = null;
    }
    if (this.driver.exitCode === null) {
      this.driver.kill('SIGTERM');
      await new Promise((resolve) => {
        const timer = setTimeout(resolve, 5000);
        this.driver.once('exit', () => {
          clearTimeout(timer);
          resolve();
        });
      });
    }
  }
}
