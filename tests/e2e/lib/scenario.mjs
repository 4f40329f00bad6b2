// Scenario structure on node:test: one `describe` per scenario (one sandbox, normally one app start), one
// `it` per step, so the JUnit report has one testcase per step. Start-up work that checks nothing goes in
// `s.setup`, a hook that is not counted as a test: when it fails, every step of the scenario fails with it.
// After a failed or timed-out step the following steps of the same scenario are reported as skipped, and a
// screenshot of the failing screen is saved.
import { after, before, describe, it } from 'node:test';
import { Sandbox } from './sandbox.mjs';

export const STEP_TIMEOUT = 180_000;

/** Runs `work()` for at most `timeout` ms; past it, rejects so the scenario stops there. */
function withDeadline(work, timeout, what) {
  let timer;
  const deadline = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} did not end within ${timeout / 1000} s`)), timeout);
  });
  return Promise.race([Promise.resolve().then(work), deadline]).finally(() => clearTimeout(timer));
}

/**
 * scenario('fresh machine', (s) => { s.setup(async () => { … }); s.step('…', async () => { … }); });
 * `s.sandbox` is created before the set-up and the first step; `s.app` is yours to set (App.launch); both are
 * disposed of at the end. `s.cleanup(fn)` registers more clean-up (servers).
 */
export function scenario(name, body) {
  describe(name, () => {
    const state = {
      name,
      sandbox: null,
      app: null,
      failed: false,
      cleanups: [],
      cleanup(fn) {
        this.cleanups.push(fn);
      },
      async fail(title, error) {
        state.failed = true;
        if (state.app?.browser) await state.app.screenshot(`FAILED-${title}`).catch(() => {});
        throw error;
      },
      setup(fn, { timeout = STEP_TIMEOUT } = {}) {
        // node:test gives a hook's own timeout no effect on the scenario's state: the deadline is ours, and
        // the hook's (longer) one only backs it up.
        before(
          async () => {
            if (!state.sandbox) state.sandbox = await Sandbox.create(name);
            await withDeadline(fn, timeout, 'the set-up').catch((error) => state.fail('set-up', error));
          },
          { timeout: timeout + 10_000 },
        );
      },
      step(title, fn, { timeout = STEP_TIMEOUT } = {}) {
        it(title, { timeout: timeout + 10_000 }, async (t) => {
          if (state.failed) {
            t.skip('an earlier step of this scenario failed');
            return;
          }
          if (!state.sandbox) state.sandbox = await Sandbox.create(name);
          await withDeadline(() => fn(t), timeout, 'this step').catch((error) => state.fail(title, error));
        });
      },
    };
    body(state);
    after(async () => {
      // An app that does not end when closed fails the scenario, once everything else is cleaned up.
      let closing = null;
      if (state.app) await state.app.close().catch((error) => (closing = error));
      for (const fn of state.cleanups.reverse()) await Promise.resolve(fn()).catch(() => {});
      if (state.sandbox) await state.sandbox.dispose({ keep: process.env.ZUMLI_E2E_KEEP === '1' });
      if (closing) throw closing;
    });
  });
}
