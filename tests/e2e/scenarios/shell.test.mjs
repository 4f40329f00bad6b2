// The app's shell in the real window: start-up failures, window size limits, the embedded files, the bridge
// (errors, channels in order and before completion), links leaving for the system browser, storage kept across
// restarts, and closing the window during a running command.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { App } from '../lib/app.mjs';
import { appBinary } from '../lib/paths.mjs';
import { scenario } from '../lib/scenario.mjs';
import { installRawCalls } from '../lib/rawCalls.mjs';
import { waitFor } from '../lib/sandbox.mjs';

const MODEL = 'qwen3:4b-instruct';
const READY = 'Votre IA. Votre machine. Votre contrôle.';

/**
 * Posts a raw message to the bridge, as the page's bridge module does; gives {ok: value} or {failure: text}. A
 * message given as an object is numbered as a call; a text is posted as it is, under its own `call` if any.
 */
async function post(app, body) {
  await installRawCalls(app);
  return app.browser.executeAsync((body, done) => {
    if (typeof body === 'string') {
      let call;
      try {
        call = JSON.parse(body).call;
      } catch {
        call = undefined;
      }
      window.__e2ePost(body, call).then(done);
    } else {
      const call = window.__e2eNextCall();
      window.__e2ePost(JSON.stringify({ ...body, call }), call).then(done);
    }
  }, body);
}

const call = (app, cmd, args) => post(app, { cmd, args });

/** Process ids of the app itself among the sandbox's processes. */
function appProcesses(sandbox) {
  return sandbox.processes().filter((pid) => {
    try {
      return readlinkSync(`/proc/${pid}/exe`) === appBinary;
    } catch {
      return false;
    }
  });
}

/** Properties of a top-level window of the virtual display, or '' when there is no such window. */
function xprop(args) {
  const run = spawnSync('xprop', args, { encoding: 'utf8', timeout: 10_000 });
  return run.status === 0 ? run.stdout : '';
}

/** A stand-in for the user's web browser: records every address it is asked to open. */
function installFakeBrowser(sandbox) {
  const opened = join(sandbox.root, 'opened.txt');
  const program = join(sandbox.root, 'fake-browser');
  writeFileSync(program, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
  mkdirSync(join(sandbox.dataHome, 'applications'), { recursive: true });
  writeFileSync(
    join(sandbox.dataHome, 'applications', 'fake-browser.desktop'),
    [
      '[Desktop Entry]',
      'Type=Application',
      'Name=Fake browser',
      `Exec=${program} %u`,
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;',
      '',
    ].join('\n'),
  );
  writeFileSync(
    join(sandbox.configHome, 'mimeapps.list'),
    [
      '[Default Applications]',
      'x-scheme-handler/http=fake-browser.desktop',
      'x-scheme-handler/https=fake-browser.desktop',
      'x-scheme-handler/mailto=fake-browser.desktop',
      '',
    ].join('\n'),
  );
  return () => (existsSync(opened) ? readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []);
}

scenario('start-up failures', (s) => {
  s.step('a missing display or an unusable data folder stops with the start-up failure text', async () => {
    const cases = [
      { label: 'no display', env: s.sandbox.env({ DISPLAY: '', WAYLAND_DISPLAY: '' }), cause: /affichage/ },
      {
        label: 'data folder is a file',
        env: s.sandbox.env({ XDG_DATA_HOME: join(s.sandbox.root, 'engine-scenario.json') }),
        cause: /impossible de créer le dossier .*engine-scenario\.json\/zumli-ai/,
      },
    ];
    s.sandbox.writeScenario({});
    for (const { label, env, cause } of cases) {
      if (env.DISPLAY === '') delete env.DISPLAY;
      if (env.WAYLAND_DISPLAY === '') delete env.WAYLAND_DISPLAY;
      const run = spawnSync(appBinary, [], { env, encoding: 'utf8', timeout: 60_000 });
      assert.equal(run.status, 1, `${label}: exit status ${run.status}, stderr ${run.stderr}`);
      assert.match(run.stderr, /^erreur au lancement de ZUMLI AI: /m, label);
      assert.match(run.stderr, cause, label);
    }
  });
});

scenario('window, files and bridge', (s) => {
  let opened;
  s.step('starts on a prepared machine', async () => {
    s.sandbox.installEngine();
    s.sandbox.writeScenario({ models: [MODEL], pull: [{ total: 1000, steps: 200 }] });
    await s.sandbox.startEngine();
    opened = installFakeBrowser(s.sandbox);
    s.app = await App.launch(s.sandbox, { name: 'shell', localStorage: { 'zumli.model': MODEL } });
    await s.app.waitForText(READY);
  });

  s.step('opens at 1280 x 820 and cannot be made smaller than 900 x 600', async () => {
    const initial = await s.app.browser.getWindowRect();
    assert.deepEqual([initial.width, initial.height], [1280, 820]);
    await s.app.browser.setWindowRect(null, null, 640, 400);
    const shrunk = await s.app.browser.getWindowRect();
    assert.ok(shrunk.width >= 900 && shrunk.height >= 600, JSON.stringify(shrunk));
    await s.app.browser.setWindowRect(null, null, 1280, 820);
  });

  // (Its icon is published only under a window manager, which the virtual display has not.)
  s.step('names the window "ZUMLI AI" with the app identifier as its class', async () => {
    const window = xprop(['-name', 'ZUMLI AI', 'WM_NAME', 'WM_CLASS']);
    assert.match(window, /WM_NAME\(\w+\) = "ZUMLI AI"/);
    assert.match(window, /WM_CLASS\(STRING\) = "ai\.zumli\.desktop"/);
  });

  s.step('serves the page from zumli://app with its script, style sheet and fonts', async () => {
    const page = await s.app.execute(() => ({
      url: location.href,
      title: document.title,
      secure: window.isSecureContext,
      font: getComputedStyle(document.body).fontFamily,
      geist: [...document.fonts].some((face) => /Geist/.test(face.family) && face.status === 'loaded'),
      styled: getComputedStyle(document.querySelector('.auth-card')).borderRadius,
    }));
    assert.equal(page.url, 'zumli://app/index.html');
    assert.equal(page.title, 'ZUMLI AI');
    assert.equal(page.secure, true);
    assert.match(page.font, /Geist/);
    assert.equal(page.geist, true);
    assert.equal(page.styled, '22px');
  });

  s.step('answers the page: results, the core error texts, malformed calls', async () => {
    const info = await call(s.app, 'hw_info', {});
    assert.equal(typeof info.ok.ram_gb, 'number');
    assert.equal(typeof info.ok.model, 'string');
    const cases = [
      [{ cmd: 'HW_INFO', args: {} }, "La commande « HW_INFO » n'existe pas."],
      [{ cmd: 'setup_status', args: {} }, /clé « model »/],
      [{ cmd: 'pull_model', args: { model: 'x', onProgress: { __zumliChannel: 0 } } }, /onProgress/],
      [{ cmd: 'pull_model', args: { model: 'x', onProgress: { __zumliChannel: 3, more: 1 } } }, /onProgress/],
      [{ cmd: 'pull_model', args: { model: 'x', onProgress: 7 } }, /onProgress/],
      ['pas du JSON', /Appel invalide/],
      [JSON.stringify({ args: {} }), /Appel invalide/],
      [JSON.stringify({ cmd: 'hw_info', args: {} }), /Appel invalide/],
    ];
    for (const [body, expected] of cases) {
      const answer = await post(s.app, body);
      const shown = JSON.stringify(body);
      assert.equal(answer.ok, undefined, shown);
      if (expected instanceof RegExp) assert.match(answer.failure, expected, shown);
      else assert.equal(answer.failure, expected, shown);
    }
    const pulls = s.sandbox.engineRequests().filter((r) => r.path === '/api/pull');
    assert.equal(pulls.length, 0, 'a call with a bad channel reached the engine');
  });

  s.step('delivers every channel message once, in order, before the call completes', async () => {
    await installRawCalls(s.app);
    const result = await s.app.browser.executeAsync((done) => {
      const id = 990001;
      const got = [];
      let batches = 0;
      let completedAfter = -1;
      const call = window.__e2eNextCall();
      const original = window.__zumliDeliver;
      window.__zumliDeliver = (batch, completions) => {
        const mine = batch.filter((entry) => entry[0] === id);
        if (mine.length > 0) batches += 1;
        got.push(...mine);
        if ((completions ?? []).some((entry) => entry[0] === call)) completedAfter = got.length;
        return original(batch, completions);
      };
      const body = JSON.stringify({
        cmd: 'pull_model',
        args: { model: 'm', onProgress: { __zumliChannel: id } },
        call,
      });
      window
        .__e2ePost(body, call)
        .then((answer) => done({ value: answer.ok, failure: answer.failure, got, batches, completedAfter }));
    });
    assert.equal(result.completedAfter, result.got.length, 'the call completed before its last message');
    assert.equal(result.failure, undefined);
    assert.equal(result.value, null);
    // The fake engine's pull: manifest, 201 progress lines, verifying, writing, success.
    assert.equal(result.got.length, 205);
    result.got.forEach(([, seq], index) => assert.equal(seq, index));
    assert.deepEqual(result.got.at(-1)[2], { status: 'success' });
    assert.deepEqual(result.got[5][2].completed, 20);
    console.log(`205 channel messages arrived in ${result.batches} batch(es)`);
  });

  s.step('sends http, https and mailto links to the browser and stays on the app', async () => {
    await s.app.execute(() => {
      const links = [
        ['plain', 'https://example.org/docs?q=1', ''],
        ['blank', 'mailto:contact@example.org', '_blank'],
        ['file', 'file:///etc/hostname', ''],
        ['ftp', 'ftp://example.org/file', '_blank'],
        ['last', 'http://example.net/last', ''],
      ];
      links.forEach(([id, href, target], index) => {
        const link = document.createElement('a');
        link.id = `e2e-${id}`;
        link.href = href;
        link.target = target;
        link.textContent = id;
        link.style.cssText = `position:fixed;top:${10 + index * 30}px;left:10px;z-index:99999;font-size:20px`;
        document.body.append(link);
      });
      const button = document.createElement('button');
      button.id = 'e2e-popup';
      button.textContent = 'popup';
      button.style.cssText = 'position:fixed;top:10px;left:200px;z-index:99999;font-size:20px';
      button.addEventListener('click', () => window.open('https://example.com/popup', '_blank'));
      document.body.append(button);
    });
    // A window opened without a click is refused by the view itself.
    await s.app.execute(() => void window.open('https://example.com/unasked', '_blank'));
    for (const id of ['plain', 'blank', 'file', 'ftp', 'popup']) await s.app.click(`#e2e-${id}`);
    await s.app.click('#e2e-last');
    await waitFor(() => opened().includes('http://example.net/last'), { what: 'the browser to be asked' });
    assert.deepEqual(opened(), [
      'https://example.org/docs?q=1',
      'mailto:contact@example.org',
      'https://example.com/popup',
      'http://example.net/last',
    ]);
    assert.equal(await s.app.execute(() => location.href), 'zumli://app/index.html');
    assert.equal((await s.app.browser.getWindowHandles()).length, 1);
    await s.app.waitForText(READY);
  });

  s.step('answers unknown paths with a not-found page', async () => {
    await s.app.browser.url('zumli://app/assets/missing-Ab_c-1.js');
    await s.app.waitForText('Introuvable.');
    await s.app.browser.url('zumli://app/index.html');
    await s.app.waitForText(READY);
  });

  s.step('opens the folder chooser with the title the page gives', async () => {
    const title = 'Choisir le dossier de travail';
    // Not awaited: the dialog stays open, nobody answers it in this test.
    await s.app.execute(
      (text) => {
        window.__e2eDialog = window.webkit.messageHandlers.ipc.postMessage(text);
      },
      JSON.stringify({
        cmd: 'plugin:dialog|open',
        args: { options: { directory: true, multiple: false, title } },
        call: 4_242_424_242,
      }),
    );
    const dialog = await waitFor(() => xprop(['-name', title, 'WM_NAME', 'WM_TRANSIENT_FOR']), {
      what: 'the folder chooser',
    });
    assert.match(dialog, /WM_TRANSIENT_FOR\(WINDOW\): window id # 0x[0-9a-f]+/);
  });

  s.step('keeps the page storage in the data folder across a restart', async () => {
    await s.app.execute(() => localStorage.setItem('e2e.written-last', 'oui'));
    await s.app.close();
    await waitFor(() => appProcesses(s.sandbox).length === 0, { what: 'the app to end' });
    assert.ok(existsSync(join(s.sandbox.dataHome, 'zumli-ai')));
    s.app = await App.launch(s.sandbox, { name: 'shell-restart' });
    await s.app.waitForText(READY);
    assert.equal(await s.app.execute(() => localStorage.getItem('e2e.written-last')), 'oui');
    assert.equal(await s.app.execute(() => localStorage.getItem('zumli.model')), MODEL);
  });
});

scenario('closing during a download', (s) => {
  s.step('ends the process without waiting for the running command', async () => {
    s.sandbox.installEngine();
    s.sandbox.writeScenario({ models: [], pull: [{ hang: true }] });
    await s.sandbox.startEngine();
    s.app = await App.launch(s.sandbox, { name: 'close-during-download' });
    await s.app.waitForText('Téléchargement de votre assistant (une seule fois)…');
    await waitFor(() => s.sandbox.engineRequests().some((r) => r.path === '/api/pull'), { what: 'the pull' });
    assert.equal(appProcesses(s.sandbox).length, 1);
    const started = Date.now();
    await s.app.close(); // as the close button does; see App.close
    assert.equal(appProcesses(s.sandbox).length, 0);
    console.log(`the app ended ${Date.now() - started} ms after being asked to close`);
  });
});
