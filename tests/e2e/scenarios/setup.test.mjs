// The setup screen against the real app: a fresh machine, a prepared one, a failed model download that is
// retried, a damaged engine that is repaired, and the settings panel opened when another machine's engine
// does not answer.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { App } from '../lib/app.mjs';
import { DownloadServer } from '../lib/downloads.mjs';
import { scenario } from '../lib/scenario.mjs';
import { freePort, waitFor } from '../lib/sandbox.mjs';

const MODEL = 'qwen3:4b-instruct';
const READY = 'Votre IA. Votre machine. Votre contrôle.';
const WATCH = ['.auth-sub', '.auth-note', '.auth-err'];
const FAILED = 'La préparation de votre assistant s’est arrêtée.';
const OTHER_ENGINE = 'Utiliser un moteur sur un autre ordinateur…';

const texts = (seen, selector) =>
  seen.filter((entry) => entry.selector === selector).map((entry) => entry.text);
const barWidth = (app) => app.execute(() => document.querySelector('.bar > *')?.style.width ?? null);

scenario('prepared machine', (s) => {
  // Set-up: starts with the engine installed and running and the model present.
  s.setup(async () => {
    s.sandbox.installEngine();
    s.sandbox.writeScenario({ models: [MODEL] });
    await s.sandbox.startEngine();
    s.app = await App.launch(s.sandbox, {
      name: 'prepared-machine',
      localStorage: { 'zumli.model': MODEL },
      watch: WATCH,
    });
  });

  s.step('goes straight to the account screen', async () => {
    await s.app.waitForText(READY);
    await s.app.screenshot('account-screen');
  });

  s.step('called exactly hw_info, setup_status, setup_status', async () => {
    assert.deepEqual(s.sandbox.commands(), ['hw_info', 'setup_status', 'setup_status']);
    const requests = s.sandbox.engineRequests().map((r) => `${r.method} ${r.path}`);
    assert.deepEqual(
      requests.filter((r) => r !== 'GET /'),
      ['GET /api/tags', 'GET /api/tags'],
    );
    const shown = texts(await s.app.seen(), '.auth-sub');
    // (The download text is set only for the moment of the last check; it may never be drawn.)
    assert.ok(
      !shown.some((text) => text.startsWith('Installation') || text.startsWith('Démarrage')),
      JSON.stringify(shown),
    );
    assert.equal(await s.app.execute(() => localStorage.getItem('zumli.model')), MODEL);
  });
});

scenario('fresh machine', (s) => {
  let downloads;
  // Set-up: starts with no engine and no model.
  s.setup(async () => {
    downloads = await DownloadServer.start();
    s.cleanup(() => downloads.close());
    downloads.holdAt(0, 9_000_000);
    s.sandbox.setEnv({ ZUMLI_DOWNLOAD_BASE: downloads.base, ZUMLI_FAKE_ENGINE_START_DELAY_MS: '2500' });
    s.sandbox.writeScenario({ models: [], pull: [{ total: 1000, steps: 10, chunk_delay_ms: 400 }] });
    s.app = await App.launch(s.sandbox, { name: 'fresh-machine', watch: WATCH });
  });

  s.step('shows the installer at 0 % while the engine downloads', async () => {
    await downloads.whenHeld();
    await s.app.waitForText('Installation du moteur IA (une seule fois)…');
    await s.app.waitForText('0 %');
    assert.equal(await barWidth(s.app), '0%');
    await s.app.screenshot('install-0-percent');
  });

  s.step('shows the download percentage of the engine', async () => {
    downloads.resume();
    await waitFor(() => downloads.sent >= 9_000_000, { what: 'the second hold' });
    // Reports come every 4,000,000 bytes: the one past 8,000,000 bytes is the last before the hold.
    const expected = Math.round((8_000_001 * 100) / downloads.release.bytes.length);
    const percent = async () => Number.parseInt((await s.app.textOf('.auth-note')) ?? '', 10);
    await waitFor(async () => (await percent()) >= expected, { what: `${expected} % or more` });
    assert.ok((await percent()) < 100);
    await s.app.screenshot('install-percentage');
  });

  s.step('installs, starts the engine and downloads the model with percentages', async () => {
    downloads.resume();
    await s.app.waitForText('Démarrage du moteur IA…');
    assert.equal(await barWidth(s.app), '4%'); // no percentage known
    assert.equal(await s.app.textOf('.auth-note'), null);
    await s.app.screenshot('engine-starting');
    await s.app.waitForText('Téléchargement de votre assistant (une seule fois)…');
    await s.app.waitForText(/\b[1-9][0-9] %/);
    await s.app.screenshot('model-download');
    await s.app.waitForText(READY);
    await s.app.screenshot('ready');
  });

  s.step('went through every state in order', async () => {
    const seen = await s.app.seen();
    const statuses = texts(seen, '.auth-sub').filter((text) => text !== READY);
    // The unpacking notice lasts as long as the unpacking, which the stand-in archive makes instant: it may be
    // replaced before a frame shows it. Every other state is seen, in this order.
    const unpacking = 'Installation en cours, encore un instant…';
    assert.ok(statuses.filter((text) => text === unpacking).length <= 1, JSON.stringify(statuses));
    assert.deepEqual(
      statuses.filter((text) => text !== unpacking),
      [
        'Préparation de votre assistant…',
        'Installation du moteur IA (une seule fois)…',
        'Démarrage du moteur IA…',
        'Téléchargement de votre assistant (une seule fois)…',
      ],
    );
    if (statuses.includes(unpacking))
      assert.equal(statuses[statuses.indexOf(unpacking) - 1], 'Installation du moteur IA (une seule fois)…');
    const percentages = texts(seen, '.auth-note').filter((text) => text.endsWith(' %'));
    // The model's download: the engine's first progress line gives the size with nothing done yet, which shows
    // as 0 % of the whole model when the page draws it before the next line arrives.
    const model = ['10 %', '20 %', '30 %', '40 %', '50 %', '60 %', '70 %', '80 %', '90 %', '100 %'];
    assert.deepEqual(percentages.slice(-model.length), model);
    let install = percentages.slice(0, -model.length);
    if (install.length > 1 && install.at(-1) === '0 %') install = install.slice(0, -1);
    assert.equal(install[0], '0 %');
    // The last report (100 %) may reach the page in the same batch as the installing notice, which replaces it
    // before the screen is drawn again.
    const numbers = install.map((text) => Number.parseInt(text, 10));
    assert.ok(install.length >= 2, JSON.stringify(install));
    numbers
      .slice(1)
      .forEach((value, index) => assert.ok(value > numbers[index] && value <= 100, JSON.stringify(install)));
    assert.deepEqual(s.sandbox.commands(), [
      'hw_info',
      'setup_status',
      'install_engine',
      'setup_status',
      'start_ollama',
      'setup_status',
      'pull_model',
    ]);
    const pulls = s.sandbox.engineRequests().filter((r) => r.path === '/api/pull');
    assert.equal(pulls.length, 1);
    const tag = await s.app.execute(() => localStorage.getItem('zumli.model'));
    assert.deepEqual(JSON.parse(pulls[0].body), { model: tag, stream: true });
  });
});

scenario('model download failure and retry', (s) => {
  const failure = 'pull model manifest: connection reset by peer';
  // Set-up: starts with the engine running but no model.
  s.setup(async () => {
    s.sandbox.installEngine();
    s.sandbox.writeScenario({
      models: [],
      // 100 steps of 1 %: the manifest line, then 0 % … 37 %, then the error line.
      pull: [
        { total: 100, steps: 100, error_after: 39, error: failure },
        { total: 100, steps: 4, chunk_delay_ms: 200 },
      ],
    });
    await s.sandbox.startEngine();
    s.app = await App.launch(s.sandbox, { name: 'download-failure', watch: WATCH });
  });

  s.step('shows the error state, without the running header or the bar, with "Réessayer"', async () => {
    await s.app.waitForText(failure);
    assert.equal(await s.app.textOf('.auth-err'), failure);
    assert.equal(await s.app.textOf('.auth-sub'), FAILED);
    assert.equal(await barWidth(s.app), null);
    assert.equal(await s.app.textOf('.auth-submit'), 'Réessayer');
    assert.equal(await s.app.textOf('.auth-link'), OTHER_ENGINE);
    assert.equal(await s.app.execute(() => localStorage.getItem('zumli.model')), null);
    await s.app.screenshot('failed-at-37-percent');
  });

  s.step('"Réessayer" runs the whole sequence again and succeeds', async () => {
    await s.app.click('.auth-submit');
    await s.app.waitForText(READY);
    await s.app.screenshot('ready-after-retry');
    assert.deepEqual(s.sandbox.commands(), [
      'hw_info',
      'setup_status',
      'setup_status',
      'pull_model',
      'hw_info',
      'setup_status',
      'setup_status',
      'pull_model',
    ]);
    assert.notEqual(await s.app.execute(() => localStorage.getItem('zumli.model')), null);
  });
});

scenario('broken engine', (s) => {
  let downloads;
  // Set-up: starts with the engine present but its inference server missing.
  s.setup(async () => {
    downloads = await DownloadServer.start();
    s.cleanup(() => downloads.close());
    downloads.holdAt(0);
    s.sandbox.setEnv({ ZUMLI_DOWNLOAD_BASE: downloads.base });
    s.sandbox.installEngine({ broken: true });
    s.sandbox.writeScenario({ models: [MODEL] });
    s.app = await App.launch(s.sandbox, {
      name: 'broken-engine',
      localStorage: { 'zumli.model': MODEL },
      watch: WATCH,
    });
  });

  s.step('shows "Réparation du moteur IA…"', async () => {
    await downloads.whenHeld();
    await s.app.waitForText('Réparation du moteur IA…');
    assert.equal(await s.app.textOf('.auth-note'), '0 %');
    await s.app.screenshot('repairing');
  });

  s.step('repairs, starts the engine and reaches the account screen', async () => {
    downloads.resume();
    await s.app.waitForText(READY);
    const calls = s.sandbox.commands();
    assert.deepEqual(calls.slice(0, 6), [
      'hw_info',
      'setup_status',
      'install_engine',
      'setup_status',
      'start_ollama',
      'setup_status',
    ]);
    // A stored model that is not this machine's own choice is checked to be still there: one more look.
    assert.ok(calls.length <= 7 && calls.slice(6).every((name) => name === 'setup_status'), calls.join(', '));
  });
});

// The settings panel opened from the setup screen is the main screen's: its backdrop covers the whole window
// (the setup card's entry animation must not confine it) and the focus is inside it.
for (const theme of ['light', 'dark']) {
  scenario(`settings from the setup screen, ${theme} theme`, (s) => {
    s.step('starts with a settings file naming another machine whose engine does not answer', async () => {
      const silent = `127.0.0.2:${await freePort()}`;
      mkdirSync(join(s.sandbox.configHome, 'zumli-ai'), { recursive: true });
      writeFileSync(
        join(s.sandbox.configHome, 'zumli-ai', 'settings.json'),
        JSON.stringify({ engine_address: silent }),
      );
      s.app = await App.launch(s.sandbox, {
        name: `setup-settings-${theme}`,
        localStorage: { 'kolta.theme': theme },
        env: { OLLAMA_HOST: '', ZUMLI_TEST_REMOTE_HOSTS: '127.0.0.2' },
      });
      await s.app.waitForSelector('.auth-link');
      assert.equal(await s.app.textOf('.auth-link'), 'Paramètres');
    });

    s.step('"Paramètres" opens the panel over the whole window with the focus inside', async () => {
      await s.app.click('.auth-link');
      await s.app.waitForText('Données de ZUMLI AI');
      await s.app.settled();
      const layout = await s.app.execute(() => {
        const back = document.querySelector('.modal-back');
        const box = back?.getBoundingClientRect();
        const dialog = document.querySelector('[role="dialog"]');
        return {
          theme: document.documentElement.dataset.theme,
          atRoot: back?.parentElement === document.body,
          back: box && [box.left, box.top, box.right, box.bottom],
          window: [window.innerWidth, window.innerHeight],
          dialog: dialog?.getAttribute('aria-labelledby')
            ? document.getElementById(dialog.getAttribute('aria-labelledby'))?.textContent
            : null,
          focusInside: dialog !== null && dialog.contains(document.activeElement),
          backdrop: back && getComputedStyle(back).backgroundColor,
        };
      });
      assert.equal(layout.theme, theme);
      assert.equal(layout.atRoot, true);
      assert.deepEqual(layout.back, [0, 0, ...layout.window], JSON.stringify(layout));
      assert.equal(layout.dialog, 'Paramètres');
      assert.equal(layout.focusInside, true);
      assert.notEqual(layout.backdrop, 'rgba(0, 0, 0, 0)');
      await s.app.screenshot(`settings-from-setup-${theme}`);
    });

    s.step('Escape closes it and gives the focus back to "Paramètres"', async () => {
      await s.app.browser.keys('Escape');
      await waitFor(async () => (await s.app.execute(() => document.querySelector('.modal-back'))) === null, {
        what: 'the panel closed',
      });
      assert.equal(await s.app.execute(() => document.activeElement?.className), 'auth-link');
    });
  });
}
