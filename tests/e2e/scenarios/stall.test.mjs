// An engine that stops answering never locks the app: while the first fragment is awaited for more than 10 s
// the typing indicator says the model is loading; when fragments stop for more than 10 s an indicator returns
// under the partial text; past the stall limit (shortened here to 15 s) the reply ends with the engine's
// French text and the next message is sent as usual.
import assert from 'node:assert/strict';
import { App } from '../lib/app.mjs';
import { waitFor } from '../lib/sandbox.mjs';
import { scenario } from '../lib/scenario.mjs';
import { signedInStorage } from '../lib/session.mjs';

const MODEL = 'qwen3:4b-instruct';
const USER = { id: '8e2b6c4a-1d3f-4a5b-9c7e-6f0a1b2c3d4e', name: 'Abena' };
const GREETING = `Bonjour ${USER.name}, comment puis-je vous aider\u202f?`;
const STALLED = '⚠️ Erreur\u202f: Le moteur IA ne répond plus. Réessayez.';
const PARTIAL = 'Un début de réponse';
const AFTER = 'Me revoilà, tout va bien.';

const signedIn = signedInStorage(USER, MODEL);

const lastReply = (app) =>
  app.execute(() => {
    const rows = document.querySelectorAll('.row-ai .ai-body');
    return rows.length === 0 ? '' : rows[rows.length - 1].textContent;
  });

scenario('a stalled engine', (s) => {
  // Set-up: the main screen with a shortened stall limit.
  s.setup(async () => {
    s.sandbox.installEngine();
    s.sandbox.writeScenario({
      models: [MODEL],
      chat: [
        { hang: true },
        { reply: `${PARTIAL} puis plus rien`, fragment_chars: 20, chunk_delay_ms: 600000 },
        { reply: AFTER },
      ],
    });
    await s.sandbox.startEngine();
    s.sandbox.setEnv({ ZUMLI_STALL_LIMIT_MS: '15000' });
    s.app = await App.launch(s.sandbox, { name: 'stall', localStorage: signedIn });
    await s.app.waitForText(GREETING);
  });

  s.step('no byte at all: the model is said to be loading, then the reply ends with an error', async () => {
    await s.app.type('textarea', 'Bonjour ?');
    await s.app.browser.keys('Enter');
    await s.app.waitForSelector('.typing');
    await s.app.waitForText('Chargement du modèle…');
    await s.app.screenshot('loading-model');
    await s.app.waitForText(STALLED);
    assert.equal((await lastReply(s.app)).trim(), STALLED);
  });

  s.step('a stall after a few words: an indicator under the partial text, then the error after it', async () => {
    await s.app.type('textarea', 'Encore ?');
    await s.app.browser.keys('Enter');
    await waitFor(async () => (await lastReply(s.app)).startsWith(PARTIAL), { what: 'the first words' });
    const indicatorUnderText = () =>
      s.app.execute(() => {
        const rows = document.querySelectorAll('.row-ai');
        const last = rows[rows.length - 1];
        return last.querySelector('.md, p') !== null && last.querySelector('.typing') !== null;
      });
    await waitFor(indicatorUnderText, { what: 'the indicator under the partial text' });
    await s.app.screenshot('stalled-after-words');
    // The first step's reply already shows the same error: wait for this reply's own.
    await waitFor(async () => (await lastReply(s.app)).includes(STALLED), {
      what: 'the error under the partial text',
    });
    const reply = await lastReply(s.app);
    assert.ok(reply.startsWith(PARTIAL) && reply.includes(STALLED), reply);
  });

  s.step('the next message is sent and answered as usual', async () => {
    await s.app.type('textarea', 'Et maintenant ?');
    await s.app.browser.keys('Enter');
    await s.app.waitForText(AFTER);
  });
});
