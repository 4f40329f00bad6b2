// Stopping replies in the real app: a long plain reply stopped with the button after a few fragments (text
// kept, note shown, composer usable, the engine's connection closed), Escape, an agent loop stopped while it
// waits for an approval, an agent-mode reply that streams, and a stopped conversation found again after a
// restart.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { App } from '../lib/app.mjs';
import { send } from '../lib/chat.mjs';
import { waitFor } from '../lib/sandbox.mjs';
import { scenario } from '../lib/scenario.mjs';
import { signedInStorage } from '../lib/session.mjs';

const MODEL = 'qwen3:4b-instruct';
const USER = { id: '4a1f2b3c-5d6e-4f70-8a9b-0c1d2e3f4a5b', name: 'Esi' };
const STOP = 'button[aria-label="Arrêter la réponse"]';
const SEND = 'button[aria-label="Envoyer"]';
const NOTE = 'Réponse interrompue.';
const DIALOG = '.modal.wide[role="alertdialog"]';
const LONG = Array.from({ length: 120 }, (_, i) => `Phrase numéro ${i + 1} d’une très longue réponse.`).join(
  ' ',
);

const signedIn = (extra = {}) => signedInStorage(USER, MODEL, extra);

const slowReply = { reply: LONG, fragment_chars: 3, chunk_delay_ms: 60 };

/** The text of the last reply's Markdown, without the note and the buttons. */
const lastReplyText = (app) =>
  app.execute(() => [...document.querySelectorAll('.row-ai .md')].at(-1)?.textContent ?? '');

/** How many replies carry the stopped note. */
const notes = (app) => app.execute(() => document.querySelectorAll('.stopped-note').length);

/** Waits until the last reply shows at least `chars` characters. */
const replyLonger = (app, chars) =>
  waitFor(async () => (await lastReplyText(app)).length >= chars, {
    what: `${chars} characters of the reply`,
  });

scenario('stopping replies', (s) => {
  s.step('stops a long reply after a few fragments', async () => {
    s.sandbox.installEngine();
    s.sandbox.writeScenario({ models: [MODEL], chat: [slowReply] });
    await s.sandbox.startEngine();
    s.app = await App.launch(s.sandbox, { name: 'stop', localStorage: signedIn() });
    await send(s.app, 'Raconte-moi une longue histoire');
    await replyLonger(s.app, 20);
    await s.app.click(STOP);
    await s.app.waitForText(NOTE);
    const kept = await lastReplyText(s.app);
    assert.ok(kept.length >= 20, `kept ${kept.length} characters`);
    assert.ok(LONG.startsWith(kept.trim()), `the kept text is the start of the reply: ${kept}`);
    assert.ok(kept.length < LONG.length / 2, 'the reply did not run to its end');
    await waitFor(() => s.sandbox.abandonedAnswers().some((a) => a.path === '/api/chat'), {
      what: "the engine to see the reply's connection closed",
    });
    // The composer is usable at once: the stop button is gone and typing works.
    assert.equal(await s.app.textOf(STOP), null);
    await s.app.type('textarea', 'Merci');
    assert.equal(await s.app.execute(() => document.querySelector('textarea').value), 'Merci');
    assert.equal(await s.app.execute((sel) => document.querySelector(sel).disabled, SEND), false);
    // Nothing more arrives after the stop: the engine's connection is closed, the call has ended (every message
    // of a call reaches the page before its end), and the text typed since has been drawn after any of them.
    assert.equal(await lastReplyText(s.app), kept);
    await s.app.screenshot('stopped-reply');
  });

  s.step('the next turn sends the kept text without the note', async () => {
    s.sandbox.writeScenario({ models: [MODEL], chat: [{ reply: 'Avec plaisir.' }] });
    await s.app.browser.keys('Enter');
    await s.app.waitForText('Avec plaisir.');
    const chats = s.sandbox.engineRequests().filter((r) => r.path === '/api/chat');
    const messages = JSON.parse(chats.at(-1).body).messages;
    assert.equal(messages.at(-1).content, 'Merci');
    assert.equal(messages.at(-2).role, 'assistant');
    assert.ok(!messages.at(-2).content.includes(NOTE));
    assert.ok(LONG.startsWith(messages.at(-2).content.trim()));
  });

  s.step('Escape stops a reply', async () => {
    s.sandbox.writeScenario({ models: [MODEL], chat: [slowReply] });
    await send(s.app, 'Encore une histoire');
    // The new reply, not the previous one ("Avec plaisir."), must have shown some of its text.
    await waitFor(
      async () => {
        const text = await lastReplyText(s.app);
        return text.length >= 10 && LONG.startsWith(text.trim());
      },
      { what: '10 characters of the new reply' },
    );
    await s.app.browser.keys('Escape');
    await waitFor(async () => (await notes(s.app)) === 2, { what: 'a second note' });
    assert.equal(await s.app.textOf(STOP), null);
    await waitFor(() => s.sandbox.abandonedAnswers().length >= 2, { what: 'the second connection closed' });
  });

  s.step('a stopped conversation is still there after a restart', async () => {
    await s.app.close();
    s.app = await App.launch(s.sandbox, { name: 'stop-restart' });
    await s.app.waitForText(NOTE);
    const kept = await lastReplyText(s.app);
    assert.ok(kept.length >= 10 && LONG.startsWith(kept.trim()), kept);
    await s.app.screenshot('after-restart');
    await s.app.close();
  });

  s.step('an agent-mode reply streams, and a loop waiting for an approval stops', async () => {
    const work = join(s.sandbox.home, 'travail');
    mkdirSync(work, { recursive: true });
    s.sandbox.writeScenario({
      models: [MODEL],
      chat: [
        {
          reply: 'Voici ce que je vois dans le dossier de travail, en détail.',
          fragment_chars: 2,
          chunk_delay_ms: 40,
        },
        {
          reply: 'Je crée le fichier.',
          tool_calls: [{ function: { name: 'write_file', arguments: { path: 'a.txt', content: 'x' } } }],
        },
      ],
    });
    s.app = await App.launch(s.sandbox, {
      name: 'stop-agent',
      localStorage: signedIn({ 'kolta.root': work, 'kolta.auto': '0' }),
      watch: ['.thread'],
    });
    await s.app.waitForText(NOTE);
    await send(s.app, 'Que vois-tu ?');
    await s.app.waitForText('en détail.');
    const partial = (await s.app.seen()).filter(
      (e) => e.text.includes('Voici ce') && !e.text.includes('en détail.'),
    );
    assert.ok(partial.length > 2, `only ${partial.length} partial states seen`);
    const streamed = JSON.parse(
      s.sandbox
        .engineRequests()
        .filter((r) => r.path === '/api/chat')
        .at(-1).body,
    );
    assert.equal(streamed.stream, true);

    await send(s.app, 'Crée a.txt');
    await s.app.waitForSelector(DIALOG);
    const before = s.sandbox.engineRequests().length;
    await s.app.click('button=Arrêter la réponse'); // the dialog's own: the composer's has no text
    await waitFor(async () => (await notes(s.app)) === 3, { what: 'the agent reply stopped' });
    assert.equal(await s.app.textOf(DIALOG), null);
    assert.equal(await s.app.textOf(STOP), null);
    const steps = await s.app.execute(() =>
      [...[...document.querySelectorAll('.row-ai')].at(-1).querySelectorAll('.steps > details')].map(
        (d) => d.className,
      ),
    );
    assert.deepEqual(steps, ['step denied']);
    // A sentinel message: its request is recorded after any the stopped loop could still have made.
    await send(s.app, 'Sentinelle');
    const after = await waitFor(
      () => {
        const chats = s.sandbox
          .engineRequests()
          .slice(before)
          .filter((r) => r.path === '/api/chat');
        return chats.some((r) => r.body.includes('Sentinelle')) && chats;
      },
      { what: "the sentinel message's request" },
    );
    assert.equal(after.length, 1, 'no chat with the engine between the stop and the sentinel');
    await s.app.screenshot('stopped-agent');
  });
});
