// Hostile calls and hard stops: arguments nested hundreds of thousands deep are refused with a French error
// and the app carries on; the app (and its web helpers) killed with SIGKILL 5 s into a long streamed reply
// keeps the question and the reply up to at most 2 s before the kill; killed 300 ms after a reply has ended,
// it keeps that reply whole.
import assert from 'node:assert/strict';
import { readlinkSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { App } from '../lib/app.mjs';
import { installRawCalls } from '../lib/rawCalls.mjs';
import { waitFor } from '../lib/sandbox.mjs';
import { scenario } from '../lib/scenario.mjs';
import { signedInStorage } from '../lib/session.mjs';

const MODEL = 'qwen3:4b-instruct';
const USER = { id: '5d0f3a8e-7c1b-4e2a-9f6d-2b8c4a1e3f70', name: 'Kofi' };
const GREETING = `Bonjour ${USER.name}, comment puis-je vous aider\u202f?`;
const QUESTION = 'Raconte-moi une longue histoire';
// 150 fragments of 6 characters, one every 100 ms: a reply of about 15 s.
const LONG_REPLY = Array.from({ length: 150 }, (_, i) => `mot${String(i).padStart(3, '0')}`).join(' ');
const SECOND_QUESTION = 'Et la fin ?';
const SHORT_REPLY = 'La fin arrive ici, complète.';

const signedIn = signedInStorage(USER, MODEL);

/** The text of the last reply on screen ('' when none). */
const lastReply = (app) =>
  app.execute(() => {
    const rows = document.querySelectorAll('.row-ai .ai-body');
    return rows.length === 0 ? '' : rows[rows.length - 1].textContent;
  });

/** A power cut: the app and WebKit's processes of this scenario end at once (the engine and driver stay). */
async function hardStop(s) {
  const victims = s.sandbox.processes().filter((pid) => {
    try {
      const exe = readlinkSync(`/proc/${pid}/exe`);
      return exe.endsWith('/zumli-ai') || (exe.includes('WebKit') && !exe.endsWith('WebKitWebDriver'));
    } catch {
      return false;
    }
  });
  assert.ok(victims.length > 0, 'no app process to stop');
  for (const pid of victims) process.kill(pid, 'SIGKILL');
  await waitFor(() => s.app.appProcesses().length === 0, { what: 'the app to end' });
  await s.app.close();
  s.app = null;
}

scenario('hostile calls and hard stops', (s) => {
  s.step('opens the main screen of a signed-in user', async () => {
    s.sandbox.installEngine();
    s.sandbox.writeScenario({
      models: [MODEL],
      chat: [
        { reply: LONG_REPLY, fragment_chars: 6, chunk_delay_ms: 100 },
        { reply: SHORT_REPLY, fragment_chars: 4, chunk_delay_ms: 20 },
      ],
    });
    await s.sandbox.startEngine();
    s.app = await App.launch(s.sandbox, { name: 'durability', localStorage: signedIn });
    await s.app.waitForText(GREETING);
  });

  s.step('refuses deeply nested arguments with a French error and carries on', async () => {
    await installRawCalls(s.app);
    const answers = await s.app.browser.executeAsync((done) => {
      const deep = (n) => '['.repeat(n) + ']'.repeat(n);
      const numbered = () => window.__e2eNextCall();
      (async () => [
        await window.__e2ePost(`{"cmd":"hw_info","args":${deep(300000)},"call":${numbered()}}`),
        await window.__e2ePost(
          `{"cmd":"chat_tools","args":{"model":"m","tools":[],"messages":${deep(100000)}},"call":${numbered()}}`,
        ),
        await window.__e2eCall('hw_info', {}),
      ])().then(done);
    });
    assert.deepEqual(answers.slice(0, 2), [
      { failure: 'Données trop imbriquées ou trop volumineuses.' },
      { failure: 'Données trop imbriquées ou trop volumineuses.' },
    ]);
    assert.ok(answers[2].ok && typeof answers[2].ok === 'object', JSON.stringify(answers[2]));
  });

  let shownTwoSecondsBeforeKill = '';
  s.step('is killed 5 s into a long reply', async () => {
    await s.app.type('textarea', QUESTION);
    await s.app.browser.keys('Enter');
    await waitFor(async () => (await lastReply(s.app)).length > 0, { what: 'the first fragment' });
    // The timing is what this step checks: the text shown 2 s before the kill must survive it.
    const start = Date.now();
    await sleep(3000);
    shownTwoSecondsBeforeKill = await lastReply(s.app);
    await sleep(5000 - (Date.now() - start));
    const shownAtKill = await lastReply(s.app);
    assert.ok(shownAtKill.length < LONG_REPLY.length, 'the reply ended before the kill');
    await s.app.screenshot('before-kill');
    await hardStop(s);
  });

  s.step('after a restart, the question and the reply up to 2 s before the kill are there', async () => {
    s.app = await App.launch(s.sandbox, { name: 'durability-restart', localStorage: signedIn });
    await s.app.waitForText(QUESTION);
    assert.equal(await s.app.textOf('.bubble'), QUESTION);
    const kept = await lastReply(s.app);
    assert.ok(LONG_REPLY.startsWith(kept.trim()), `not a part of the reply: ${kept.slice(0, 80)}`);
    assert.ok(
      kept.length >= shownTwoSecondsBeforeKill.length,
      `kept ${kept.length} characters, ${shownTwoSecondsBeforeKill.length} were shown 2 s before the kill`,
    );
    await s.app.screenshot('after-restart');
  });

  s.step('a reply killed 300 ms after its last fragment is kept whole', async () => {
    await s.app.type('textarea', SECOND_QUESTION);
    await s.app.browser.keys('Enter');
    await waitFor(async () => (await lastReply(s.app)).includes(SHORT_REPLY), { what: 'the whole reply' });
    await sleep(300);
    await hardStop(s);
    s.app = await App.launch(s.sandbox, { name: 'durability-second-restart', localStorage: signedIn });
    await s.app.waitForText(SHORT_REPLY);
    await s.app.screenshot('short-reply-kept');
  });
});
