// Scenario structure on node:test: one `describe` per scenario (one sandbox, normally one app start), one
// `it` per step, so the JUnit report has one testcase per step. After a failed step the following steps of
// the same scenario are reported as skipped, and a screenshot of the failing screen is saved.
import { after, describe, it } from 'node:test';
import { Sandbox } from './sandbox.mjs';

export const STEP_TIMEOUT = 180_000;

/**
 * scenario('fresh machine', (s) => { s.step('…', async () => { … }); });
 * `s.sandbox` is created before the first step; `s.app` is yours to set (App.launch); both are disposed of at
 * the end. `s.cleanup(fn)` registers more clean-up (servers).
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
      /** `todo`: what the app still lacks; the step runs, and its failure is reported but not counted. */
      step(title, fn, { timeout = STEP_TIMEOUT, todo = undefined } = {}) {
        it(title, { timeout, todo }, async (t) => {
          if (state.failed) {
            t.skip('an earlier step of this scenario failed');
            return;
          }
          if (!state.sandbox) state.sandbox = await Sandbox.create(name);
          try {
            await fn(t);
          } catch (error) {
            state.failed = true;
            if (state.app?.browser) await state.app.screenshot(`FAILED-${title}`).catch(() => {});
            throw error;
          }
        });
      },
    };
    body(state);
    after(async () => {
      if (state.app) await state.app.close().catch(() => {});
      for (const fn of state.cleanups.reverse()) await Promise.resolve(fn()).catch(() => {});
      if (state.sandbox) await state.sandbox.dispose({ keep: process.env.ZUMLI_E2E_KEEP === '1' });
    });
  });
}
