// Page benchmarks in the real app (WebKitGTK under a virtual display), printing figures, never failing on time:
// - a long reply (paragraphs, lists, a table, code blocks) streamed from the fake engine in 2,000 and 8,000
//   fragments: time from sending to the finished render, and the slowest frame meanwhile;
// - the page's CPU time (main thread of the web process) for one such stream without the probe loop, and per frame
//   for a change at the end of the long reply with no script work at all: the floor of drawing on this machine;
// - saving and loading a history of 1,000 conversations holding pictures in the page's database, with the same
//   database operations as the conversation store.
// Run through tests/bench/ui_bench (it provides the display); needs the release build of the app.
import { readFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { App } from '../e2e/lib/app.mjs';
import { Sandbox, waitFor } from '../e2e/lib/sandbox.mjs';
import { signedInStorage } from '../e2e/lib/session.mjs';

/** Clock ticks per second of the times in /proc. */
const CLOCK_TICKS = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim()) || 100;
const MODEL = 'qwen3:4b-instruct';
const USER = { id: '5a0d7c2e-9b1f-4e3a-8c6d-2f4b6a8e0c1d', name: 'Banc' };
const FRAGMENT_CHARS = 5;
/** Pause between fragments: a fast engine, still faster than the screen is drawn. */
const FRAGMENT_DELAY_MS = 5;

const UNIT = [
  '## Étape',
  '',
  'Un paragraphe avec du **gras**, du `code` et un [lien](https://exemple.org) pour varier le rendu du texte.',
  '',
  '- premier point de la liste',
  '- second point, un peu plus long que le premier',
  '',
  '| Colonne | Valeur |',
  '| --- | --- |',
  '| a | 1 |',
  '| b | 2 |',
  '',
  '```js',
  'function somme(a, b) {',
  '  return a + b;',
  '}',
  '```',
  '',
].join('\n');

function replyOf(fragments) {
  const length = fragments * FRAGMENT_CHARS;
  return UNIT.repeat(Math.ceil(length / UNIT.length)).slice(0, length);
}

/** Streams one reply of `fragments` fragments and gives the page's figures. */
async function streamOnce(app, sandbox, fragments, { ping: spin = true } = {}) {
  sandbox.writeScenario({
    models: [MODEL],
    chat: [
      {
        reply: replyOf(fragments),
        fragment_chars: FRAGMENT_CHARS,
        chunk_delay_ms: FRAGMENT_DELAY_MS,
      },
    ],
  });
  await app.click('.new-btn');
  await app.type('textarea', `Réponse longue en ${fragments} fragments`);
  await app.execute((spinning) => {
    // Three probes: a message-port ping loop (a gap in it is time the page's thread spent on other work: the sum
    // of gaps over 8 ms is the time spent in long tasks, the longest gap the slowest stretch), animation frames
    // (how often the screen was drawn), and DOM changes of the thread (renders). The ping loop keeps the thread
    // always runnable, so on a busy machine its gaps also hold time spent waiting for a core.
    const bench = (window.__bench = {
      start: performance.now(),
      done: null,
      frames: 0,
      slowestFrame: 0,
      renders: 0,
    });
    bench.longestBusy = 0;
    bench.busy = 0;
    let lastTick = bench.start;
    const ping = new MessageChannel();
    ping.port1.onmessage = () => {
      const now = performance.now();
      const gap = now - lastTick;
      bench.longestBusy = Math.max(bench.longestBusy, gap);
      if (gap > 8) bench.busy += gap;
      lastTick = now;
      if (bench.done === null) ping.port2.postMessage(0);
    };
    if (spinning) ping.port2.postMessage(0);
    let lastFrame = bench.start;
    const frame = (now) => {
      bench.frames += 1;
      bench.slowestFrame = Math.max(bench.slowestFrame, now - lastFrame);
      lastFrame = now;
      if (bench.done === null) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    const observer = new MutationObserver(() => {
      bench.renders += 1;
      const now = performance.now();
      if (bench.first === undefined && document.querySelector('.row-ai .md')) bench.first = now;
      const rows = document.querySelectorAll('.row-ai');
      if (rows.length > 0 && rows[rows.length - 1].querySelector('.actions')) {
        bench.done = now;
        observer.disconnect();
      }
    });
    observer.observe(document.querySelector('.scroll'), {
      subtree: true,
      childList: true,
      characterData: true,
    });
  }, spin);
  const cpuBefore = pageCpu(sandbox);
  await app.browser.keys('Enter');
  const result = await waitFor(() => app.execute(() => (window.__bench.done === null ? null : window.__bench)), {
    timeout: 600_000,
    interval: 200,
    what: 'the reply to finish',
  });
  const cpu = pageCpu(sandbox) - cpuBefore;
  return {
    cpu,
    total: result.done - result.start,
    afterFirst: result.done - result.first,
    longestBusy: result.longestBusy,
    busy: result.busy,
    slowestFrame: result.slowestFrame,
    frames: result.frames,
    renders: result.renders,
  };
}

/**
 * CPU time (ms) used so far by the main thread of the app's web process: the thread that runs the page's scripts,
 * style, layout and (without the GPU compositor) painting. Unlike gaps in a probe loop, it does not count time the
 * thread waited for a core on a busy machine.
 */
function pageCpu(sandbox) {
  const pid = sandbox.processes().find((p) => {
    try {
      return readFileSync(`/proc/${p}/comm`, 'utf8').trim() === 'WebKitWebProces';
    } catch {
      return false;
    }
  });
  if (pid === undefined) throw new Error("the app's web process was not found");
  const fields = readFileSync(`/proc/${pid}/task/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / CLOCK_TICKS;
}

/**
 * The page's floor on this machine, with the long thread of the last reply on screen: page CPU time per animation
 * frame over three seconds of frames alone, of one small fixed label changed every frame, and of the end of the
 * reply changed every frame and followed to the end of the thread, as while streaming (no React, no Markdown).
 */
async function floorTimes(app, sandbox) {
  const run = async (kind) => {
    await app.execute((what) => {
      const state = (window.__floor = {
        frames: 0,
        over: false,
        undo: () => {},
      });
      let change = () => {};
      if (what === 'label') {
        const label = document.createElement('div');
        label.style.cssText = 'position:fixed;left:4px;bottom:4px;font:12px sans-serif';
        document.body.append(label);
        change = (n) => {
          label.textContent = `image ${n}`;
        };
        state.undo = () => label.remove();
      } else if (what === 'reply') {
        const mds = document.querySelectorAll('.row-ai .md');
        const paragraph = document.createElement('p');
        mds[mds.length - 1].append(paragraph);
        const end = document.querySelector('.thread-end');
        change = (n) => {
          paragraph.textContent = 'texte '.repeat(n % 200);
          end.scrollIntoView({ behavior: 'instant', block: 'end' });
        };
        state.undo = () => paragraph.remove();
      }
      const frame = () => {
        if (state.over) return;
        state.frames += 1;
        change(state.frames);
        requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    }, kind);
    const before = pageCpu(sandbox);
    await new Promise((resolve) => setTimeout(resolve, 3000));
    const cpu = pageCpu(sandbox) - before;
    const frames = await app.execute(() => {
      window.__floor.over = true;
      window.__floor.undo();
      return window.__floor.frames;
    });
    return { cpu, frames };
  };
  return {
    idle: await run('frames'),
    label: await run('label'),
    reply: await run('reply'),
  };
}

/** Saves and loads 1,000 conversations with pictures, as the conversation store does, several times. */
function storeTimes(app) {
  return app.browser.executeAsync((done) => {
    (async () => {
      const canvas = document.createElement('canvas');
      canvas.width = 640;
      canvas.height = 480;
      const context = canvas.getContext('2d');
      const picture = (seed) => {
        for (let i = 0; i < 60; i += 1) {
          context.fillStyle = `hsl(${(seed * 37 + i * 11) % 360} 60% ${30 + (i % 5) * 10}%)`;
          context.fillRect((i * 53 + seed) % 600, (i * 29 + seed) % 440, 40 + (i % 7) * 9, 30 + (i % 3) * 15);
        }
        return canvas.toDataURL('image/jpeg', 0.85);
      };
      const pictures = Array.from({ length: 20 }, (_, i) => picture(i));
      const text = 'Une réponse de taille ordinaire, avec du Markdown et un peu de code. '.repeat(25);
      const list = Array.from({ length: 1000 }, (_, i) => ({
        id: crypto.randomUUID(),
        title: `Conversation ${i}`,
        updated: Date.now() - i,
        msgs: [
          {
            role: 'user',
            content: 'Que montre cette image ?',
            atts: [
              {
                name: `photo-${i}.jpg`,
                kind: 'image',
                data: pictures[i % 20],
                size: 250000,
              },
            ],
          },
          { role: 'assistant', content: text },
          { role: 'user', content: 'Et ensuite ?' },
          { role: 'assistant', content: text },
        ],
      }));
      const bytes = JSON.stringify(list).length;
      const open = () =>
        new Promise((resolve, reject) => {
          const request = indexedDB.open('kolta-db', 1);
          request.onupgradeneeded = () => request.result.createObjectStore('convs');
          request.onsuccess = () => resolve(request.result);
          request.onerror = () => reject(request.error);
        });
      const save = async () => {
        const db = await open();
        await new Promise((resolve, reject) => {
          const tx = db.transaction('convs', 'readwrite');
          tx.objectStore('convs').put(list, 'bench-user');
          tx.oncomplete = resolve;
          tx.onerror = () => reject(tx.error);
        });
        db.close();
      };
      const load = async () => {
        const db = await open();
        const value = await new Promise((resolve, reject) => {
          const request = db.transaction('convs', 'readonly').objectStore('convs').get('bench-user');
          request.onsuccess = () => resolve(request.result);
          request.onerror = () => reject(request.error);
        });
        db.close();
        if (!Array.isArray(value) || value.length !== 1000) throw new Error('the list did not come back');
      };
      const saves = [];
      const loads = [];
      for (let round = 0; round < 5; round += 1) {
        let started = performance.now();
        await save();
        saves.push(performance.now() - started);
        started = performance.now();
        await load();
        loads.push(performance.now() - started);
      }
      done({ bytes, saves, loads });
    })().catch((error) => done({ error: String(error) }));
  });
}

/** A line for scripts/bench's table: name | value | unit | target. */
const figure = (name, value, unit, target) => console.log(`FIGURE ${name} | ${value} | ${unit} | ${target}`);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${Math.round(value)} ms`;

const sandbox = await Sandbox.create('ui-bench');
let app;
try {
  sandbox.installEngine();
  sandbox.writeScenario({ models: [MODEL] });
  await sandbox.startEngine();
  app = await App.launch(sandbox, {
    name: 'ui-bench',
    localStorage: signedInStorage(USER, MODEL),
  });
  await app.browser.setTimeout({ script: 600_000 });
  await app.waitForText(`Bonjour ${USER.name}`);

  console.log(
    'Streaming a long reply through the page (Markdown: paragraphs, lists, tables, code blocks), ' +
      `one fragment every ${FRAGMENT_DELAY_MS} ms from the engine`,
  );
  for (const fragments of [2000, 8000]) {
    const r = await streamOnce(app, sandbox, fragments);
    console.log(
      `  ${fragments} fragments (${fragments * FRAGMENT_CHARS} characters): send to finished render ${ms(r.total)}, ` +
        `first text to finished render ${ms(r.afterFirst)}; page thread in long tasks ${ms(r.busy)}, ` +
        `longest ${ms(r.longestBusy)}, ` +
        `slowest frame ${ms(r.slowestFrame)}, ${r.frames} frames, ${r.renders} DOM updates ` +
        `(${ms(r.busy / Math.max(1, r.renders))} of long tasks per update)`,
    );
    const name = `streamed reply, ${fragments} fragments`;
    // The page's own rendering cost is its time in long tasks; the total also holds the engine's pace.
    const target = fragments === 2000 ? '<= 1000' : 'near-linear (about 4 x the 2000 figure)';
    figure(`${name}: page thread in long tasks`, Math.round(r.busy), 'ms', target);
    figure(`${name}: slowest frame`, Math.round(r.slowestFrame), 'ms', '-');
    const pace = `>= ${(fragments * FRAGMENT_DELAY_MS) / 1000} s of engine pace`;
    figure(`${name}: send to finished render`, Math.round(r.total), 'ms', pace);
  }

  const perFrame = (f) => `${(f.cpu / Math.max(1, f.frames)).toFixed(1)} ms per frame (${f.frames} frames)`;
  const floor = await floorTimes(app, sandbox);
  console.log('Page CPU time on this machine (main thread of the web process), the long reply on screen');
  console.log(`  frames alone: ${perFrame(floor.idle)}`);
  console.log(`  a small fixed label changed every frame: ${perFrame(floor.label)}`);
  console.log(`  the end of the reply changed every frame and followed to the end: ${perFrame(floor.reply)}`);
  figure(
    'page floor: end of a long reply changed and followed, per frame',
    (floor.reply.cpu / Math.max(1, floor.reply.frames)).toFixed(1),
    'ms CPU',
    '-',
  );
  const quiet = await streamOnce(app, sandbox, 2000, { ping: false });
  console.log(
    `  2000 fragments streamed without the probe loop: page CPU ${ms(quiet.cpu)} for ${quiet.renders} DOM updates ` +
      `(${(quiet.cpu / Math.max(1, quiet.renders)).toFixed(1)} ms per update)`,
  );
  figure('streamed reply, 2000 fragments: page CPU time', Math.round(quiet.cpu), 'ms', '-');

  const store = await storeTimes(app);
  if (store.error) throw new Error(store.error);
  console.log(`History of 1,000 conversations with pictures (${(store.bytes / 1e6).toFixed(1)} MB as JSON), 5 rounds`);
  console.log(`  save: median ${ms(median(store.saves))}, slowest ${ms(Math.max(...store.saves))}`);
  console.log(`  load: median ${ms(median(store.loads))}, slowest ${ms(Math.max(...store.loads))}`);
  const history = 'history of 1,000 conversations with pictures';
  figure(`${history}: save (median)`, Math.round(median(store.saves)), 'ms', '<= 150');
  figure(`${history}: load (median)`, Math.round(median(store.loads)), 'ms', '<= 300');
} finally {
  if (app) await app.close();
  await sandbox.dispose();
}
