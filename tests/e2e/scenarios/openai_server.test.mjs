// An OpenAI-compatible server in the real app: switched to in Paramètres with an access key (tested first with a
// wrong one), a model picked from its list, a streamed reply with its speed, a reply stopped with the
// connection closed, a refused key's message in the conversation, and a document longer than the model reads
// indexed by an embedding model the server lists; after a restart the key kept by the
// desktop's keyring still opens the server and an agent step goes through its tool calls; on a desktop without a
// keyring the key is asked again. The key is in no file of the app.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { App } from '../lib/app.mjs';
import { makePdf } from '../lib/documents.mjs';
import { bareSessionBus } from '../lib/keyring.mjs';
import { send } from '../lib/chat.mjs';
import { waitFor } from '../lib/sandbox.mjs';
import { scenario } from '../lib/scenario.mjs';
import { SESSION_PASSWORD, signedInStorage } from '../lib/session.mjs';

const MODEL = 'qwen3:4b-instruct';
const USER = { id: '0b7e6f1a-2c3d-4e5f-8a9b-1c2d3e4f5a6b', name: 'Abena' };
const GREETING = `Bonjour ${USER.name}, comment puis-je vous aider\u202f?`;
const KEY = 'sk-e2e-3f9a1c';
const SERVER_MODELS = ['llama-3.1-70b', 'qwen2.5-72b'];
const STOP = 'button[aria-label="Arrêter la réponse"]';
const KEY_REFUSED = "Clé d'accès refusée par le serveur.";
const KEY_NOT_KEPT = "Clé d'accès non conservée : saisissez-la à nouveau.";
const EMBEDDER = 'text-embedding-3-small';
const FACT_PAGE = 31;
const DOC_REPLY = 'Le montant dû est de 8 930 euros.';

/** Forty pages of filler, one sentence of which carries the fact: far more than 4,096 tokens. */
function longReport() {
  const pages = [];
  for (let p = 1; p <= 40; p += 1) {
    const lines = [];
    for (let l = 1; l <= 30; l += 1)
      lines.push(`Section ${p}.${l} : activite ordinaire, rien a signaler ici.`);
    if (p === FACT_PAGE) lines.splice(8, 0, 'Le dossier ZX-4471 porte un montant du de 8 930 euros.');
    pages.push(lines);
  }
  return makePdf(pages, { width: 595, height: 842, fontSize: 10 });
}

const LONG = Array.from({ length: 80 }, (_, i) => `Phrase ${i + 1} d’une longue réponse du serveur.`).join(
  ' ',
);

/** The fake engine on the sandbox's port also speaks the OpenAI-compatible API under /v1, behind a key. */
const serverScenario = (completions, extra = {}) => ({
  models: [MODEL, ...SERVER_MODELS],
  api_key: KEY,
  completions,
  ...extra,
});

const completionRequests = (sandbox) =>
  sandbox.engineRequests().filter((r) => r.path === '/v1/chat/completions');

scenario('an OpenAI-compatible server', (s) => {
  let server = '';

  s.step('the panel tests the server with a wrong key, then the right one, and saves it', async () => {
    s.sandbox.installEngine();
    s.sandbox.writeScenario(serverScenario([{ reply: 'Bonjour depuis le serveur.' }]));
    await s.sandbox.startEngine();
    server = `http://${s.sandbox.engineHost}/v1`;
    s.app = await App.launch(s.sandbox, {
      name: 'openai-server',
      localStorage: signedInStorage(USER, MODEL),
    });
    await s.app.waitForText(GREETING);

    await s.app.click('button[aria-label="Paramètres"]');
    await s.app.waitForText('Données de ZUMLI AI');
    // The engine's fields take clicks once the settings have arrived.
    await waitFor(
      () =>
        s.app.execute(() => {
          const radio = document.querySelectorAll('input[name="engine-kind"]')[1];
          if (!radio || radio.closest('fieldset:disabled')) return false;
          radio.click();
          return document.querySelector('.settings input[type="password"]') !== null;
        }),
      { what: 'the server fields' },
    );
    // Plain HTTP is warned of only when it leaves this machine.
    await s.app.type('.settings input[type="text"]', 'http://10.0.0.5:8000/v1');
    await s.app.waitForText('sans chiffrement');
    await s.app.type('.settings input[type="text"]', server);
    await waitFor(async () => !(await s.app.bodyText()).includes('sans chiffrement'), {
      what: 'no warning for a loopback server',
    });
    await s.app.type('.settings input[type="password"]', 'sk-faux');
    await s.app.click('button=Tester');
    await s.app.waitForText(KEY_REFUSED);
    await s.app.screenshot('server-key-refused');

    await s.app.execute(() => {
      const input = document.querySelector('.settings input[type="password"]');
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      setter.call(input, '');
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await s.app.type('.settings input[type="password"]', KEY);
    await s.app.click('button=Tester');
    await s.app.waitForText(`Serveur joignable — 3 modèles\u202f: ${MODEL}, ${SERVER_MODELS.join(', ')}`);
    await s.app.screenshot('server-panel');
    await s.app.click('button=Enregistrer');
    await s.app.waitForText('Moteur enregistré\u202f: les prochains messages lui sont envoyés.');
    // Kept by the run session's Secret Service when one answers, else for the session.
    await waitFor(
      async () =>
        /Une clé d’accès est (enregistrée dans le trousseau|gardée jusqu’à la fermeture)/.test(
          await s.app.bodyText(),
        ),
      { what: 'the panel to say where the key is kept' },
    );

    const saved = readFileSync(join(s.sandbox.configHome, 'zumli-ai', 'settings.json'), 'utf8');
    assert.equal(JSON.parse(saved).engine_kind, 'openai');
    assert.equal(JSON.parse(saved).openai_address, server);
    assert.ok(!saved.includes(KEY), 'the key is not in the settings file');
    const tests = s.sandbox.engineRequests().filter((r) => r.path === '/v1/models');
    assert.equal(tests.at(-1).authorization, `Bearer ${KEY}`);
    await s.app.browser.keys('Escape');
    await s.app.waitForText(`Serveur · 127.0.0.1`);
  });

  s.step('a model picked from the server answers with a streamed reply and its speed', async () => {
    await s.app.click('button[aria-haspopup="menu"].model-chip');
    await s.app.waitForSelector('[role="menuitemradio"]');
    const menu = (await s.app.textOf('.model-menu')).toLowerCase();
    assert.ok(menu.includes('sur le serveur'), menu);
    assert.ok(!menu.includes('à télécharger'), 'nothing to download from a server');
    await s.app.execute((name) => {
      const items = [...document.querySelectorAll('[role="menuitemradio"]')];
      items.find((item) => item.textContent.includes(name)).click();
    }, SERVER_MODELS[0]);
    await send(s.app, 'Qui répond ?');
    await s.app.waitForText('Bonjour depuis le serveur.');
    const stats = await waitFor(() => s.app.textOf('.reply-stats'), { what: 'the reply figures' });
    assert.match(
      stats,
      new RegExp(`^${SERVER_MODELS[0].replace(/\./g, '\\.')} · [\\d,\u202f\u00a0]+\u00a0jetons/s`),
    );
    const body = JSON.parse(completionRequests(s.sandbox).at(-1).body);
    assert.equal(body.model, SERVER_MODELS[0]);
    assert.equal(body.stream, true);
    assert.deepEqual(body.stream_options, { include_usage: true });
    assert.equal(completionRequests(s.sandbox).at(-1).authorization, `Bearer ${KEY}`);
    await s.app.screenshot('server-reply');
  });

  s.step('stopping a reply closes the connection to the server', async () => {
    s.sandbox.writeScenario(serverScenario([{ reply: LONG, fragment_chars: 3, chunk_delay_ms: 60 }]));
    await send(s.app, 'Raconte une longue histoire');
    await s.app.waitForText('Phrase 2');
    await s.app.click(STOP);
    await s.app.waitForText('Réponse interrompue.');
    await waitFor(() => s.sandbox.abandonedAnswers().some((a) => a.path === '/v1/chat/completions'), {
      what: 'the server to see the connection closed',
    });
  });

  s.step('a key the server no longer takes gives its French message in the reply', async () => {
    s.sandbox.writeScenario(serverScenario([{ reply: 'jamais' }], { api_key: 'sk-changed' }));
    await send(s.app, 'Encore ?');
    await s.app.waitForText(KEY_REFUSED);
    await s.app.screenshot('server-key-error');
  });

  s.step('a long document is indexed by the server’s embedding model, nothing downloaded', async () => {
    s.sandbox.writeScenario(
      serverScenario([{ reply: DOC_REPLY }], {
        models: [MODEL, ...SERVER_MODELS, EMBEDDER],
        context_length: 4096,
      }),
    );
    const before = s.sandbox.engineRequests().length;
    const report = join(s.sandbox.home, 'Rapport-serveur.pdf');
    writeFileSync(report, longReport());
    await s.app.click('.new-btn');
    const input = await s.app.browser.$('.composer input[type="file"]');
    await input.addValue(report);
    await s.app.waitForText('PDF · 40\u00a0pages');
    await send(s.app, 'Quel est le montant du dossier ZX-4471 ?');
    await s.app.waitForText(DOC_REPLY);

    const requests = s.sandbox.engineRequests().slice(before);
    const embeddings = requests.filter((r) => r.path === '/v1/embeddings');
    assert.ok(embeddings.length >= 2, 'the passages, then the question');
    for (const request of embeddings) {
      assert.equal(JSON.parse(request.body).model, EMBEDDER);
      assert.equal(request.authorization, `Bearer ${KEY}`);
    }
    assert.ok(
      !requests.some((r) => r.path.startsWith('/api/')),
      'nothing asked of Ollama, nothing downloaded',
    );
    const content = JSON.parse(completionRequests(s.sandbox).at(-1).body).messages.at(-1).content;
    const chip = `Rapport-serveur.pdf · p.\u00a0${FACT_PAGE}`;
    assert.ok(content.includes(`[Passage\u202f: ${chip}]`), content.slice(0, 400));
    // Passages that fit the 4,096 tokens, never the forty pages.
    assert.ok(content.length < 4096 * 3, `${content.length} characters sent`);
    await waitFor(
      async () =>
        (
          await s.app.execute(() => [...document.querySelectorAll('.source-chip')].map((c) => c.textContent))
        ).includes(chip),
      { what: 'the source chip' },
    );
    await s.app.screenshot('server-long-document');
  });

  s.step('after a restart the keyring keeps the key, and an agent step goes through the server', async () => {
    await s.app.close();
    s.app = null;
    const work = join(s.sandbox.root, 'projet');
    mkdirSync(work);
    s.sandbox.writeScenario(
      serverScenario([
        { tool_calls: [{ function: { name: 'list_dir', arguments: { path: '.' } } }] },
        { reply: 'Le dossier est vide.' },
      ]),
    );
    s.app = await App.launch(s.sandbox, {
      name: 'openai-server-restart',
      localStorage: { 'kolta.root': work },
    });
    await s.app.waitForText('Serveur · 127.0.0.1');
    await send(s.app, 'Que contient le dossier ?');
    await s.app.waitForText('Le dossier est vide.');
    const [first, second] = completionRequests(s.sandbox).slice(-2);
    assert.equal(first.authorization, `Bearer ${KEY}`);
    assert.equal(second.authorization, `Bearer ${KEY}`);
    const asked = JSON.parse(first.body);
    assert.ok(asked.tools.some((tool) => tool.type === 'function' && tool.function.name === 'list_dir'));
    const answered = JSON.parse(second.body).messages;
    const callId = answered.find((m) => m.role === 'assistant' && m.tool_calls)?.tool_calls[0].id;
    assert.ok(callId, 'the call the model made is sent back with its id');
    assert.equal(answered.find((m) => m.role === 'tool')?.tool_call_id, callId);
    await s.app.screenshot('server-agent-step');
  });

  s.step('on a desktop without a keyring the key is asked again, from the setup screen', async () => {
    await s.app.close();
    s.app = null;
    s.sandbox.writeScenario(serverScenario([{ reply: 'De nouveau joignable.' }]));
    const before = s.sandbox.engineRequests().length;
    s.app = await App.launch(s.sandbox, {
      name: 'openai-server-no-keyring',
      env: { DBUS_SESSION_BUS_ADDRESS: await bareSessionBus(s) },
    });
    // No key to send: the card says the key was not kept (nothing was refused) and where to give it again.
    await s.app.waitForText(KEY_NOT_KEPT);
    assert.ok(!(await s.app.bodyText()).includes(KEY_REFUSED));
    await s.app.waitForText('Vérifiez l’adresse du serveur et sa clé d’accès dans les Paramètres.');
    assert.ok(
      s.sandbox
        .engineRequests()
        .slice(before)
        .every((r) => !r.authorization),
      'no key was sent after the restart',
    );
    await s.app.screenshot('server-no-keyring-setup');
    await s.app.click('button=Paramètres');
    await s.app.waitForText(
      'Aucun trousseau disponible\u202f: la clé sera redemandée au prochain démarrage.',
    );
    // The panel opens on the key's field.
    await waitFor(
      () => s.app.execute(() => document.activeElement?.matches('.settings input[type="password"]') ?? false),
      { what: 'the key field to have the focus' },
    );
    await s.app.type('.settings input[type="password"]', KEY);
    await s.app.screenshot('server-no-keyring-panel');
    await s.app.click('button=Enregistrer');
    // Saved, the start carries on; the account's own key is not kept either: its password opens it.
    await s.app.waitForText(
      "Votre trousseau n'est pas disponible\u202f: saisissez votre mot de passe pour ouvrir vos conversations.",
    );
    await s.app.type('input[type="password"]', SESSION_PASSWORD);
    await s.app.click('.auth-submit');
    await s.app.waitForText(GREETING);
    await send(s.app, 'Toujours là ?');
    await s.app.waitForText('De nouveau joignable.');
    assert.equal(completionRequests(s.sandbox).at(-1).authorization, `Bearer ${KEY}`);
  });
});
