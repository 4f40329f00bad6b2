// Benchmarks of the work put in the user's hands, in the real app, printing figures and never failing on time:
// - stopping a streamed reply with the stop button: time from the click to the engine seeing its connection
//   closed, and to the composer usable again (stop button gone, send button back), median of 20 stops;
// - the longest gap between two frames while the page reads a 5 MB file and while it deletes a tree of 10,000
//   files through the core (the window must keep drawing).
// Run through `tests/bench/run stop_bench` (it provides the display); needs the release build of the app.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { installRawCalls } from '../e2e/lib/rawCalls.mjs';
import { waitFor } from '../e2e/lib/sandbox.mjs';
import { withSignedInApp } from './signedIn.mjs';
import { signedInStorage } from '../e2e/lib/session.mjs';

const MODEL = 'qwen3:4b-instruct';
const USER = { id: '7c2e5a0d-1b9f-4e3a-8c6d-4b6a8e0c1d2f', name: 'Banc' };
const STOPS = 20;
const REPLY = 'Une réponse longue qui arrive mot après mot, pour être arrêtée en route. '.repeat(200);

/** A line for scripts/bench's table: name | value | unit | target. */
const figure = (name, value, unit, target) => console.log(`FIGURE ${name} | ${value} | ${unit} | ${target}`);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

/**
 * Sends a message, waits for the first fragments, clicks the stop button and reports the click's wall-clock
 * time and how long the composer took to be usable again (measured in the page).
 */
function stopOnce(app, text) {
  return app.browser.executeAsync((text, done) => {
    // The reply to stop is a new row: the previous, stopped one (marked here) already has text. Counting rows
    // would not do: a long conversation renders only its latest messages.
    [...document.querySelectorAll('.row-ai')].at(-1)?.setAttribute('data-bench-old', '');
    const textarea = document.querySelector('textarea');
    const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
    setter.call(textarea, text);
    textarea.dispatchEvent(new Event('input', { bubbles: true }));
    textarea.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    const started = performance.now();
    const poll = () => {
      const last = [...document.querySelectorAll('.row-ai')].at(-1);
      const reply = last && !last.hasAttribute('data-bench-old') ? last.querySelector('.md') : null;
      const stop = document.querySelector('button[aria-label="Arrêter la réponse"]');
      if (!stop || !reply || reply.textContent.length < 30) {
        if (performance.now() - started > 30000) {
          const shown = reply ? reply.textContent.length : 'none';
          return done({
            error: `no streamed reply to stop (stop button: ${!!stop}, reply characters: ${shown})`,
          });
        }
        return setTimeout(poll, 5);
      }
      const clickedAt = Date.now();
      const clicked = performance.now();
      stop.click();
      const usable = () =>
        !document.querySelector('button[aria-label="Arrêter la réponse"]') &&
        document.querySelector('button[aria-label="Envoyer"]') !== null;
      if (usable()) return done({ clickedAt, composerMs: performance.now() - clicked });
      const observer = new MutationObserver(() => {
        if (!usable()) return;
        observer.disconnect();
        done({ clickedAt, composerMs: performance.now() - clicked });
      });
      observer.observe(document.body, { childList: true, subtree: true, attributes: true });
    };
    poll();
  }, text);
}

/** Runs one core command from the page while counting frames; gives the longest gap between two frames. */
function frameGapDuring(app, cmd, args) {
  return app.browser.executeAsync(
    (cmd, args, done) => {
      let last = performance.now();
      let longest = 0;
      let running = true;
      const frame = (now) => {
        longest = Math.max(longest, now - last);
        last = now;
        if (running) requestAnimationFrame(frame);
      };
      requestAnimationFrame((now) => {
        last = now;
        requestAnimationFrame(frame);
        const started = performance.now();
        window.__e2eCall(cmd, args).then(
          ({ ok: result, failure }) => {
            running = false;
            if (failure !== undefined) return done({ error: failure });
            const size = typeof result === 'string' ? result.length : 0;
            done({
              longest: Math.max(longest, performance.now() - last),
              total: performance.now() - started,
              size,
            });
          },
          (error) => {
            running = false;
            done({ error: String(error?.message ?? error) });
          },
        );
      });
    },
    cmd,
    args,
  );
}

await withSignedInApp(
  'stop-bench',
  {
    scenario: { models: [MODEL], chat: [{ reply: REPLY, fragment_chars: 4, chunk_delay_ms: 20 }] },
    localStorage: signedInStorage(USER, MODEL),
  },
  async (app, sandbox) => {
    await app.waitForText(`Bonjour ${USER.name}`);

    const closed = [];
    const composer = [];
    for (let i = 0; i < STOPS; i += 1) {
      const before = sandbox.abandonedAnswers().length;
      const r = await stopOnce(app, `Question ${i + 1}`);
      if (r.error) throw new Error(r.error);
      composer.push(r.composerMs);
      await waitFor(() => sandbox.abandonedAnswers().length > before, {
        what: `the engine to see stop ${i + 1}`,
      });
      closed.push(sandbox.abandonedAnswers().at(-1).at_ms - r.clickedAt);
    }
    console.log(`Stopping a streamed reply, ${STOPS} times`);
    console.log(
      `  click to the engine's connection closed: median ${median(closed)} ms, slowest ${Math.max(...closed)} ms`,
    );
    console.log(
      `  click to the composer usable: median ${median(composer).toFixed(1)} ms, slowest ${Math.max(...composer).toFixed(1)} ms`,
    );
    figure(
      `stop: click to engine connection closed (median of ${STOPS})`,
      Math.round(median(closed)),
      'ms',
      '<= 100 (floor 0)',
    );
    figure(`stop: click to composer usable (median of ${STOPS})`, median(composer).toFixed(1), 'ms', '-');

    const root = join(sandbox.home, 'gros-dossier');
    mkdirSync(join(root, 'arbre'), { recursive: true });
    writeFileSync(
      join(root, 'gros.txt'),
      'Une ligne de texte ordinaire pour remplir le fichier.\n'.repeat(100_000).slice(0, 5_000_000),
    );
    for (let d = 0; d < 100; d += 1) {
      const dir = join(root, 'arbre', `d${d}`);
      mkdirSync(dir);
      for (let f = 0; f < 100; f += 1) writeFileSync(join(dir, `f${f}.txt`), 'x');
    }
    await installRawCalls(app);
    const read = await frameGapDuring(app, 'fs_read', { root, path: 'gros.txt' });
    if (read.error) throw new Error(`fs_read: ${read.error}`);
    const removal = await frameGapDuring(app, 'fs_delete', { root, path: 'arbre' });
    if (removal.error) throw new Error(`fs_delete: ${removal.error}`);
    console.log('Long file commands while the page draws frames');
    console.log(
      `  5 MB fs_read: ${Math.round(read.total)} ms, longest frame gap ${Math.round(read.longest)} ms`,
    );
    console.log(
      `  10,000-file fs_delete: ${Math.round(removal.total)} ms, longest frame gap ${Math.round(removal.longest)} ms`,
    );
    figure('5 MB fs_read: longest frame gap', Math.round(read.longest), 'ms', '-');
    figure('10,000-file fs_delete: longest frame gap', Math.round(removal.longest), 'ms', '-');
  },
);
