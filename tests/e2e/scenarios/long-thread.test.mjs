// A long conversation in the real window: scrolled to its first message, it keeps only a few screens of
// messages rendered (the others hold their height alone); a message brought back near the window is drawn
// where it was; a message holding the keyboard's focus keeps it however far the thread is scrolled.
import assert from 'node:assert/strict';
import { App } from '../lib/app.mjs';
import { openSessionWithHistory } from '../lib/history.mjs';
import { waitFor } from '../lib/sandbox.mjs';
import { scenario } from '../lib/scenario.mjs';
import { accountStorage } from '../lib/session.mjs';

const MODEL = 'qwen3:4b-instruct';
const USER = { id: '6b3e9d1a-2c4f-4a8e-9b70-3d5f7a9c1e2b', name: 'Ama' };
const COUNT = 160;
const reply = (i) =>
  `Réponse ${i}, avec du **gras**.\n\n| Colonne | Valeur |\n| --- | --- |\n| a | ${i} |\n\n` +
  `\`\`\`js\nconst n = ${i};\n\`\`\`\n\n${'Un paragraphe pour allonger la réponse. '.repeat(6)}`;
const LONG = {
  id: 'b2c3d4e5-0000-4000-8000-000000000001',
  title: 'Un très long fil',
  updated: Date.now() - 60_000,
  msgs: Array.from({ length: COUNT }, (_, i) =>
    i % 2 === 0 ? { role: 'user', content: `Question ${i / 2}` } : { role: 'assistant', content: reply(i) },
  ),
};

/** Scrolls the page to `top`, then waits two frames for what comes near to be drawn. */
function scrollTo(app, top) {
  return app.browser.executeAsync((wanted, done) => {
    document.scrollingElement.scrollTop = wanted;
    requestAnimationFrame(() => requestAnimationFrame(() => done(document.scrollingElement.scrollTop)));
  }, top);
}

/** The thread's rows: how many render their message, how many hold their height alone. */
function rows(app) {
  return app.execute(() => ({
    rendered: document.querySelectorAll('.thread .row-user, .thread .row-ai').length,
    far: document.querySelectorAll('.thread .row-far').length,
    first: document.querySelector('[data-msg="0"]')?.className ?? null,
  }));
}

scenario('a long thread', (s) => {
  s.step('scrolled to its first message, keeps only a few screens of messages rendered', async () => {
    s.sandbox.installEngine();
    s.sandbox.writeScenario({ models: [MODEL] });
    await s.sandbox.startEngine();
    s.app = await App.launch(s.sandbox, { name: 'long-thread', localStorage: accountStorage(USER, MODEL) });
    await s.app.waitForText('Votre IA. Votre machine. Votre contrôle.');
    await openSessionWithHistory(s.app, USER.id, [LONG]);
    await s.app.waitForText(`Réponse ${COUNT - 1}`);
    // Up a screen at a time until the first message is there and the page is at its top.
    await waitFor(
      async () => {
        const top = await s.app.execute(() => document.scrollingElement.scrollTop);
        await scrollTo(s.app, Math.max(0, top - 800));
        return (await rows(s.app)).first === 'row-user' && top === 0;
      },
      { what: 'the first message', timeout: 120_000, interval: 20 },
    );
    const { rendered, far } = await rows(s.app);
    assert.ok(far > COUNT / 2, `${far} messages held by their height`);
    assert.ok(rendered < 40, `${rendered} messages rendered`);
    assert.equal(rendered + far, COUNT);
    await s.app.screenshot('long-thread-top');
  });

  s.step('draws a message brought back near the window where it was', async () => {
    const height = await s.app.execute(() => document.scrollingElement.scrollHeight);
    const middle = Math.round(height / 2);
    await scrollTo(s.app, middle);
    await scrollTo(s.app, middle);
    const where = () =>
      s.app.execute(() => {
        const row = document.elementFromPoint(innerWidth / 2, innerHeight / 2)?.closest('[data-msg]');
        return row ? { msg: row.dataset.msg, top: Math.round(row.getBoundingClientRect().top) } : null;
      });
    const before = await where();
    assert.notEqual(before, null);
    // To the end: the middle of the thread goes far and lets go; then back to the same place.
    await scrollTo(s.app, height);
    await scrollTo(s.app, height);
    assert.equal(
      await s.app.execute((msg) => document.querySelector(`[data-msg="${msg}"]`).className, before.msg),
      'row-far',
    );
    await scrollTo(s.app, middle);
    await scrollTo(s.app, middle);
    // Heights are kept to a fraction of a pixel: what the user reads moves by a pixel at most.
    const after = await where();
    assert.equal(after.msg, before.msg);
    assert.ok(Math.abs(after.top - before.top) <= 1, `moved from ${before.top} to ${after.top}`);
    assert.ok(Math.abs((await s.app.execute(() => document.scrollingElement.scrollHeight)) - height) <= 2);
  });

  s.step('a message holding the keyboard’s focus keeps it, however far the thread is scrolled', async () => {
    const focused = await s.app.execute(() => {
      const row = document.elementFromPoint(innerWidth / 2, innerHeight / 2).closest('[data-msg]');
      const button = row.querySelector('button[aria-label="Copier"]');
      button.focus();
      return row.dataset.msg;
    });
    await scrollTo(s.app, 0);
    await scrollTo(s.app, 0);
    const still = await s.app.execute(() => ({
      msg: document.activeElement?.closest('[data-msg]')?.dataset.msg,
      label: document.activeElement?.getAttribute('aria-label'),
    }));
    assert.deepEqual(still, { msg: focused, label: 'Copier' });
  });
});
