// The engine and the models in the user's hands, against the real app: an engine that already answers is used
// as it is, the engine address switched in the settings to another machine's, a model chosen in the picker
// downloaded after consent (stopped once, then finished) and answering with its speed, and a picture question
// whose vision model the user declines.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { App } from '../lib/app.mjs';
import { send } from '../lib/chat.mjs';
import { DownloadServer } from '../lib/downloads.mjs';
import { scenario } from '../lib/scenario.mjs';
import { freePort, waitFor } from '../lib/sandbox.mjs';
import { signedInStorage } from '../lib/session.mjs';
import { clickComposerSpot, composerSpot } from '../lib/covered.mjs';
import { startEngineAt } from '../lib/engineAt.mjs';

const MODEL = 'qwen3:4b-instruct';
const OTHER = 'qwen2.5-coder:7b';
const VISION = 'qwen3-vl:4b';
// The fake engine finishes a download it has started even when the app stops reading it: the second download is of
// another model, so that it goes through the question again.
const LARGEST = 'qwen2.5-coder:14b';
const READY = 'Votre IA. Votre machine. Votre contrôle.';
const USER = { id: '6a1f0c2e-3b4d-4e5f-9a8b-7c6d5e4f3a2b', name: 'Ama' };
const GREETING = `Bonjour ${USER.name}, comment puis-je vous aider\u202f?`;
const LOCAL_PILL = 'Sur cet ordinateur';

const signedIn = () => signedInStorage(USER, MODEL);

const requestsTo = (sandbox, path) => sandbox.engineRequests().filter((r) => r.path === path);
const pulled = (sandbox) => requestsTo(sandbox, '/api/pull').map((r) => JSON.parse(r.body).model);
const chatModels = (sandbox) => requestsTo(sandbox, '/api/chat').map((r) => JSON.parse(r.body).model);

/** Opens the picker and chooses `name`; the list is drawn again when the engine's answer comes, so a click on a
 * row replaced meanwhile is tried again. */
async function chooseInPicker(app, name) {
  await app.click('.model-chip');
  await app.waitForSelector('.model-menu [role="menuitemradio"]');
  await waitFor(
    async () => {
      await app.click(`button.model-item*=${name}`, { timeout: 5000 });
      return true;
    },
    { what: `the picker's row ${name}` },
  );
}

/** Drops one picture drawn in the page on the window, as a file manager would. */
async function dropPicture(app) {
  const result = await app.browser.executeAsync((done) => {
    (async () => {
      const canvas = document.createElement('canvas');
      canvas.width = 320;
      canvas.height = 240;
      const context = canvas.getContext('2d');
      context.fillStyle = '#1f6f68';
      context.fillRect(0, 0, 320, 240);
      const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
      const transfer = new DataTransfer();
      transfer.items.add(new File([blob], 'photo.png', { type: 'image/png' }));
      const target = document.querySelector('.app');
      target.dispatchEvent(
        new DragEvent('dragover', { dataTransfer: transfer, bubbles: true, cancelable: true }),
      );
      target.dispatchEvent(
        new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }),
      );
      done('ok');
    })().catch((error) => done(`failed: ${error}`));
  });
  assert.equal(result, 'ok');
  await app.waitForSelector('.att-row.pending .att.image');
}

/** A streamed answer of `model` whose last line gives 84 tokens in 2 s, after 120 ms of loading and 200 ms of reading. */
const answerWithFigures = (model, text) => ({
  model,
  lines: [
    { model, message: { role: 'assistant', content: text }, done: false },
    {
      model,
      message: { role: 'assistant', content: '' },
      done: true,
      done_reason: 'stop',
      load_duration: 120_000_000,
      prompt_eval_count: 12,
      prompt_eval_duration: 200_000_000,
      eval_count: 84,
      eval_duration: 2_000_000_000,
      total_duration: 2_400_000_000,
    },
  ],
});

/** Starts a second fake engine at `host` (its own scenario and record folder); ended with the sandbox. */

// The relative luminance (0 black, 1 white) of the text colour of the first element matching `selector`.
async function textLuminance(app, selector) {
  const colour = await app.execute(
    (css) => {
      const element = document.querySelector(css);
      return element ? getComputedStyle(element).color : null;
    },
    selector,
  );
  assert.ok(colour, `nothing matches ${selector}`);
  const [r, g, b] = colour
    .match(/[\d.]+/g)
    .slice(0, 3)
    .map((part) => {
      const c = Number(part) / 255;
      return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

scenario('engine already answering', (s) => {
  let downloads;
  // Set-up: an engine answers at the address, none is installed in our folder.
  s.setup(async () => {
    downloads = await DownloadServer.start();
    s.cleanup(() => downloads.close());
    s.sandbox.setEnv({ ZUMLI_DOWNLOAD_BASE: downloads.base });
    s.sandbox.writeScenario({ models: [MODEL] });
    await s.sandbox.startEngine();
    s.app = await App.launch(s.sandbox, {
      name: 'engine-already-answering',
      localStorage: { 'zumli.model': MODEL },
    });
  });

  s.step('the account screen comes with nothing installed, started or downloaded', async () => {
    await s.app.waitForText(READY);
    assert.deepEqual(downloads.requests, []);
    assert.equal(existsSync(s.sandbox.installDir), false);
    const commands = s.sandbox.commands();
    assert.ok(!commands.includes('install_engine') && !commands.includes('start_ollama'), commands.join(' '));
    assert.deepEqual(pulled(s.sandbox), []);
  });
});

scenario('engine on another machine', (s) => {
  const remoteHost = '127.0.0.2';
  let remote;
  let remoteAddress;
  const env = { OLLAMA_HOST: '', ZUMLI_TEST_REMOTE_HOSTS: remoteHost };

  s.step('two engines; the settings file names the one on this machine', async () => {
    s.sandbox.writeScenario({ models: [MODEL], chat: [{ reply: 'Réponse du moteur local.' }] });
    await s.sandbox.startEngine();
    remoteAddress = `${remoteHost}:${await freePort()}`;
    remote = await startEngineAt(s.sandbox, remoteAddress, {
      models: [MODEL],
      chat: [{ reply: 'Réponse du moteur distant.' }],
    });
    mkdirSync(join(s.sandbox.configHome, 'zumli-ai'), { recursive: true });
    writeFileSync(
      join(s.sandbox.configHome, 'zumli-ai', 'settings.json'),
      JSON.stringify({ engine_address: s.sandbox.engineHost }),
    );
    s.app = await App.launch(s.sandbox, { name: 'engine-switch', localStorage: signedIn(), env });
    await s.app.waitForText(GREETING);
    assert.ok((await s.app.textOf('.status')).includes(LOCAL_PILL));
    await send(s.app, 'Qui répond ?');
    await s.app.waitForText('Réponse du moteur local.');
  });

  s.step('the settings panel warns of plain HTTP to another machine, tests the other address and saves it', async () => {
    await s.app.click('button[aria-label="Paramètres"]');
    await s.app.waitForText('Données de ZUMLI AI');
    // Plain HTTP to another machine is said; this test's "other machine" is a loopback address, which is not.
    await s.app.type('.settings input[type="text"]', '192.168.1.20:11434');
    await s.app.waitForText('sans chiffrement');
    await s.app.type('.settings input[type="text"]', remoteAddress);
    await waitFor(async () => !(await s.app.bodyText()).includes('sans chiffrement'), {
      what: 'no warning for a loopback address',
    });
    await s.app.click('button=Tester');
    await s.app.waitForText('Moteur joignable — 1 modèle');
    await s.app.screenshot('settings-panel-light');
    await s.app.click('button=Enregistrer');
    await s.app.waitForText('Moteur enregistré\u202f: les prochains messages lui sont envoyés.');
    await s.app.waitForText('Défini dans les paramètres');
    const saved = JSON.parse(readFileSync(join(s.sandbox.configHome, 'zumli-ai', 'settings.json'), 'utf8'));
    assert.equal(saved.engine_address, remoteAddress);
    await s.app.browser.keys('Escape');
  });

  s.step('without a restart the next reply comes from the other machine, shown as "Moteur distant"', async () => {
    await s.app.waitForText(`Moteur distant · ${remoteHost}`);
    await s.app.click('.new-btn');
    await send(s.app, 'Et maintenant ?');
    await s.app.waitForText('Réponse du moteur distant.');
    assert.equal(remote.chats().length, 1);
    assert.equal(requestsTo(s.sandbox, '/api/chat').length, 1);
    await s.app.screenshot('remote-pill');
  });

  s.step('after a restart the saved engine is still the one that answers', async () => {
    await s.app.close();
    s.app = await App.launch(s.sandbox, { name: 'engine-switch-restart', env });
    await s.app.waitForText(`Moteur distant · ${remoteHost}`);
    await s.app.click('.new-btn');
    await send(s.app, 'Et après un redémarrage ?');
    await s.app.waitForText('Réponse du moteur distant.');
    assert.equal(remote.chats().length, 2);
    assert.equal(requestsTo(s.sandbox, '/api/chat').length, 1);
    assert.ok(!s.sandbox.commands().includes('start_ollama'));
  });
});

scenario('choosing a model that is not installed', (s) => {
  // Set-up: the main screen with one model installed.
  s.setup(async () => {
    s.sandbox.installEngine();
    s.sandbox.writeScenario({
      models: [MODEL],
      require_models: true,
      pull: [{ total: 4_700_000, steps: 24, chunk_delay_ms: 250 }],
      chat: [answerWithFigures(LARGEST, 'Bonjour, ici le plus grand modèle.'), { echo: true }],
    });
    await s.sandbox.startEngine();
    s.app = await App.launch(s.sandbox, {
      name: 'model-picker',
      localStorage: signedIn(),
      watch: ['.model-picker'],
    });
    await s.app.waitForText(GREETING);
  });

  s.step('the picker lists the installed model and the ones to download with their size', async () => {
    await s.app.click('.model-chip');
    await s.app.waitForSelector('.model-menu [role="menuitemradio"]');
    const items = await s.app.execute(() =>
      [...document.querySelectorAll('.model-menu .model-item')].map((item) => item.textContent),
    );
    assert.equal(items.length, 4, JSON.stringify(items));
    assert.match(items[0], /^qwen3:4b-instruct/);
    assert.ok(
      items.slice(1).every((text) => /≈ [\d,]+\u00a0Go$/.test(text)),
      JSON.stringify(items),
    );
    await s.app.screenshot('picker-light');
  });

  s.step('asks first, then downloads with progress; Annuler stops it and chooses nothing', async () => {
    await waitFor(
      async () => {
        await s.app.click(`button.model-item*=${OTHER}`, { timeout: 5000 });
        return true;
      },
      { what: `the picker's row ${OTHER}` },
    );
    await s.app.waitForText(`Télécharger ${OTHER} (≈ 4,7\u00a0Go)\u202f?`);
    await s.app.screenshot('download-question');
    // The question's backdrop lies over the composer: a click there reaches the backdrop.
    const spot = await composerSpot(s.app);
    assert.equal(spot.onBackdrop, true, JSON.stringify(spot));
    assert.deepEqual(pulled(s.sandbox), []);
    await s.app.click('button=Télécharger');
    await s.app.waitForText(new RegExp(`Téléchargement de ${OTHER} — \\d+ %`));
    await s.app.waitForText(/ sur 4,7\u00a0Mo/);
    await s.app.screenshot('download-progress');
    await s.app.click('.model-download-cancel');
    await s.app.waitForText(`Téléchargement de ${OTHER} annulé.`);
    assert.equal(await s.app.execute(() => localStorage.getItem('zumli.model')), MODEL);
    assert.equal(await s.app.textOf('.model-chip .chip-text'), MODEL);
    assert.equal(await s.app.execute(() => document.querySelector('[role="alert"]')), null);
    await waitFor(() => s.sandbox.abandonedAnswers().some((a) => a.path === '/api/pull'), {
      what: 'the engine to see the download abandoned',
    });
  });

  s.step('another model downloaded after consent answers, and the reply says who and how fast', async () => {
    await chooseInPicker(s.app, LARGEST);
    await s.app.waitForText(`Télécharger ${LARGEST} (≈ 9\u00a0Go)\u202f?`);
    await s.app.click('button=Télécharger');
    await waitFor(async () => (await s.app.textOf('.model-chip .chip-text')) === LARGEST, {
      what: 'the chip to show the downloaded model',
    });
    assert.deepEqual(pulled(s.sandbox), [OTHER, LARGEST]);
    await send(s.app, 'Bonjour ?');
    await s.app.waitForText('Bonjour, ici le plus grand modèle.');
    const stats = await waitFor(() => s.app.textOf('.reply-stats'), { what: 'the reply figures' });
    assert.equal(stats, `${LARGEST} · 42\u00a0jetons/s · 1er jeton en 320\u00a0ms`);
    assert.deepEqual(chatModels(s.sandbox), [LARGEST]);
    await s.app.screenshot('reply-stats-light');
  });

  s.step('the dark theme: the reply figures, the picker and the settings panel', async () => {
    const lightFigures = await textLuminance(s.app, '.reply-stats');
    await s.app.click('button[aria-label="Changer de thème"]');
    assert.equal(await s.app.execute(() => document.documentElement.dataset.theme), 'dark');
    // Light text on a dark ground: each part is drawn with the dark theme's colours.
    assert.ok(
      (await textLuminance(s.app, '.reply-stats')) > lightFigures,
      'the reply figures kept the light theme',
    );
    await s.app.screenshot('reply-stats-dark');
    await s.app.click('.model-chip');
    await s.app.waitForSelector('.model-menu [role="menuitemradio"]');
    const pickerText = await textLuminance(s.app, '.model-menu [role="menuitemradio"]');
    assert.ok(pickerText > 0.5, 'the picker is not dark');
    await s.app.screenshot('picker-dark');
    await s.app.browser.keys('Escape');
    await s.app.click('button[aria-label="Paramètres"]');
    await s.app.waitForText('Données de ZUMLI AI');
    assert.ok((await textLuminance(s.app, '[role="dialog"]')) > 0.5, 'the settings panel is not dark');
    await s.app.screenshot('settings-panel-dark');
    await s.app.browser.keys('Escape');
  });
});

scenario('vision model declined', (s) => {
  // Set-up: the main screen without the vision model.
  s.setup(async () => {
    s.sandbox.installEngine();
    s.sandbox.writeScenario({ models: [MODEL], require_models: true });
    await s.sandbox.startEngine();
    s.app = await App.launch(s.sandbox, { name: 'vision-declined', localStorage: signedIn() });
    await s.app.waitForText(GREETING);
  });

  s.step('a picture question asks in the reply; Annuler downloads nothing and asks nothing', async () => {
    await dropPicture(s.app);
    await send(s.app, 'Que vois-tu ?');
    await s.app.waitForText(
      /Le modèle de vision \(≈ 3,3\u00a0Go\) doit être téléchargé une seule fois\. Télécharger\u202f\?/,
    );
    await s.app.screenshot('vision-question');
    // The question covers the composer: a click on the composer's spot reaches the backdrop, which declines.
    const spot = await composerSpot(s.app);
    assert.equal(spot.onBackdrop, true, JSON.stringify(spot));
    assert.equal(await s.app.execute(() => document.activeElement?.textContent), 'Annuler');
    await clickComposerSpot(s.app);
    await s.app.waitForText('cette question sur l’image reste sans réponse');
    await s.app.waitForSelector('textarea:not([disabled])');
    assert.deepEqual(pulled(s.sandbox), []);
    assert.ok(!chatModels(s.sandbox).includes(VISION));
  });
});

scenario('vision model already installed', (s) => {
  const SEEING = 'llava:7b';
  // Set-up: the main screen with a model the engine describes as taking pictures.
  s.setup(async () => {
    s.sandbox.installEngine();
    s.sandbox.writeScenario({
      models: [MODEL, SEEING],
      require_models: true,
      capabilities: { [SEEING]: ['completion', 'vision'] },
      chat: [{ model: SEEING, reply: 'Un carré vert uni.' }],
    });
    await s.sandbox.startEngine();
    s.app = await App.launch(s.sandbox, { name: 'vision-installed', localStorage: signedIn() });
    await s.app.waitForText(GREETING);
  });

  s.step('the picker marks it "Images"', async () => {
    await s.app.click('button.model-chip');
    await s.app.waitForSelector(`button.model-item*=${SEEING}`);
    const row = await s.app.execute(
      (name) =>
        [...document.querySelectorAll('button.model-item')].find((b) => b.textContent.includes(name))
          ?.textContent,
      SEEING,
    );
    assert.match(row, /Images/);
    await s.app.screenshot('picker-vision-installed');
    await s.app.browser.keys('Escape');
  });

  s.step('a picture question goes to it without a download question', async () => {
    await dropPicture(s.app);
    await send(s.app, 'Que vois-tu ?');
    await s.app.waitForText('Un carré vert uni.');
    assert.equal(await s.app.execute(() => document.querySelector('[role="alertdialog"]') === null), true);
    assert.deepEqual(pulled(s.sandbox), []);
    assert.deepEqual(chatModels(s.sandbox), [SEEING]);
    await s.app.screenshot('vision-installed-reply');
  });
});
