// Page benchmarks in the real app (WebKitGTK under a virtual display), printing figures, never failing on time:
// - the app and its WebKit processes at rest on the main screen: processor time over 10 s;
// - a long reply (paragraphs, lists, a table, code blocks) streamed from the fake engine in 2,000 and 8,000
//   fragments: time from sending to the finished render, and the slowest frame meanwhile (with probes);
// - the page's floor per frame: a change at the end of the long reply with no script work at all;
// - the streaming cost: page main-thread CPU for the 10 s / 2,000-fragment reply without probes, with how often the
//   text visibly moved, how soon the last fragment was shown, and whether the finished reply is rendered whole;
// - what the engine keeps: a CPU-bound stand-in for the engine on both cores, its throughput while that reply
//   streams divided by its throughput with the window idle;
// - saving and loading a history of 1,000 conversations holding pictures in the page's database;
// - long threads: opening a conversation of 500 messages (code blocks, tables) until painted, and the slowest
//   frame while scrolling through it; private memory after opening 200 messages with pictures, against the
//   empty window's.
// Run through `tests/bench/run ui_bench` (it provides the display); needs the release build of the app. With
// --threads-only, only the long-thread and memory figures; with --idle-only, only the figures at rest.
import { execFile } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { promisify } from 'node:util';
import { App } from '../e2e/lib/app.mjs';
import { Sandbox, waitFor } from '../e2e/lib/sandbox.mjs';
import { signedInStorage } from '../e2e/lib/session.mjs';
import { cpuPartsSince, figure, median, sleep, threadCpu, treeCpu, treeCpuParts, treeUss } from './proc.mjs';
import { startEmptyWindow, stop } from './start.mjs';

const run = promisify(execFile);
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
    observer.observe(document.querySelector('main') ?? document.body, {
      subtree: true,
      childList: true,
      characterData: true,
    });
  }, spin);
  const cpuBefore = pageCpu(sandbox);
  await app.browser.keys('Enter');
  const result = await waitFor(
    () => app.execute(() => (window.__bench.done === null ? null : window.__bench)),
    {
      timeout: 600_000,
      interval: 200,
      what: 'the reply to finish',
    },
  );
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
  return threadCpu(webProcess(sandbox));
}

/** The app's web process: the one that runs the page. */
function webProcess(sandbox) {
  const pid = sandbox.processes().find((p) => {
    try {
      return readFileSync(`/proc/${p}/comm`, 'utf8').trim() === 'WebKitWebProces';
    } catch {
      return false;
    }
  });
  if (pid === undefined) throw new Error("the app's web process was not found");
  return pid;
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

/** The app's own process (not WebKit's helpers, the driver nor the engine). */
function appPid(app) {
  const [pid] = app.appProcesses();
  if (pid === undefined) throw new Error("the app's process was not found");
  return pid;
}

/** Processor time of the app and all its WebKit processes, and of the page's thread alone, over `ms` at rest. */
async function idleCpu(app, sandbox, ms) {
  const pid = appPid(app);
  const treeBefore = treeCpu(pid);
  const partsBefore = treeCpuParts(pid);
  const pageBefore = pageCpu(sandbox);
  await sleep(ms);
  return {
    tree: treeCpu(pid) - treeBefore,
    page: pageCpu(sandbox) - pageBefore,
    parts: cpuPartsSince(partsBefore, treeCpuParts(pid)),
  };
}

/** Selects another conversation in the sidebar and comes back to the one shown; gives when both were drawn. */
async function reopenCurrent(app) {
  return app.browser.executeAsync((done) => {
    const titles = [...document.querySelectorAll('.conv-title')];
    const current = document.querySelector('.conv.active .conv-title');
    const other = titles.find((title) => title !== current);
    if (!current || !other) {
      done(false);
      return;
    }
    other.click();
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        current.click();
        requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
      }),
    );
  });
}

/**
 * Streams the 2,000-fragment reply with no probe that keeps the page busy: only a DOM-change observer that
 * notes when the text visibly changed, and a note of when the core delivered the last fragment. `during`, when
 * given, runs meanwhile (the engine stand-in) and its result is returned as `during`.
 */
async function streamCost(app, sandbox, during) {
  const fragments = 2000;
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
  await app.type('textarea', `Réponse mesurée en ${fragments} fragments`);
  await app.execute(() => {
    const bench = (window.__cost = {
      updates: [],
      lastDelivery: 0,
      done: null,
    });
    const deliver = window.__zumliDeliver;
    window.__zumliDeliver = (batch) => {
      bench.lastDelivery = performance.now();
      deliver(batch);
    };
    bench.restore = () => {
      window.__zumliDeliver = deliver;
    };
    const observer = new MutationObserver(() => {
      const now = performance.now();
      const rows = document.querySelectorAll('.row-ai');
      const last = rows[rows.length - 1];
      if (!last?.querySelector('.md')) return;
      bench.updates.push(now);
      if (last.querySelector('.actions')) {
        bench.done = now;
        observer.disconnect();
        bench.restore();
      }
    });
    observer.observe(document.querySelector('main') ?? document.body, {
      subtree: true,
      childList: true,
      characterData: true,
    });
  });
  const pageBefore = pageCpu(sandbox);
  const treeBefore = treeCpu(appPid(app));
  const partsBefore = treeCpuParts(appPid(app));
  await app.browser.keys('Enter');
  const running = during ? during() : null;
  const result = await waitFor(
    () =>
      app.execute(() => {
        const bench = window.__cost;
        if (bench.done === null) return null;
        const html = [...document.querySelectorAll('.row-ai .md')].pop().innerHTML;
        return {
          updates: bench.updates,
          lastDelivery: bench.lastDelivery,
          done: bench.done,
          html,
        };
      }),
    { timeout: 600_000, interval: 250, what: 'the reply to finish' },
  );
  const cpu = pageCpu(sandbox) - pageBefore;
  const tree = treeCpu(appPid(app)) - treeBefore;
  const parts = cpuPartsSince(partsBefore, treeCpuParts(appPid(app)));
  const duringResult = running ? await running : null;
  // While fragments arrive: from the first visible text to the last fragment's arrival.
  const streaming = result.updates.filter((t) => t <= result.lastDelivery);
  const span = (streaming[streaming.length - 1] - streaming[0]) / 1000;
  let longestGap = 0;
  for (let i = 1; i < streaming.length; i += 1)
    longestGap = Math.max(longestGap, streaming[i] - streaming[i - 1]);
  // The finished reply as rendered at the end of the stream, against the same reply opened afresh.
  await reopenCurrent(app);
  const fresh = await app.execute(() => [...document.querySelectorAll('.row-ai .md')].pop().innerHTML);
  return {
    cpu,
    tree,
    parts,
    updates: streaming.length,
    rate: span > 0 ? (streaming.length - 1) / span : 0,
    longestGap,
    lastShown: result.done - result.lastDelivery,
    // Markup alone: the line breaks between blocks may differ where a finished reply kept its streamed blocks.
    whole: fresh.replace(/>\s+</g, '><') === result.html.replace(/>\s+</g, '><'),
    during: duringResult,
  };
}

const STANDIN_MS = 10_000;

/** The engine stand-in's work per second over `ms` on two threads. */
async function standin(ms = STANDIN_MS) {
  const { stdout } = await run(process.execPath, [
    new URL('./engine_standin.mjs', import.meta.url).pathname,
    String(ms),
    '2',
  ]);
  return Number(/work (\d+)/.exec(stdout)[1]);
}

/** A picture as the page stores one (JPEG data URL), drawn in the page. */
function pictures(app, count) {
  return app.execute((n) => {
    const canvas = document.createElement('canvas');
    canvas.width = 640;
    canvas.height = 480;
    const context = canvas.getContext('2d');
    return Array.from({ length: n }, (_, seed) => {
      for (let i = 0; i < 60; i += 1) {
        context.fillStyle = `hsl(${(seed * 37 + i * 11) % 360} 60% ${30 + (i % 5) * 10}%)`;
        context.fillRect((i * 53 + seed) % 600, (i * 29 + seed) % 440, 40 + (i % 7) * 9, 30 + (i % 3) * 15);
      }
      return canvas.toDataURL('image/jpeg', 0.85);
    });
  }, count);
}

const LONG_THREAD = 'Fil de 500 messages';
const PICTURE_THREAD = 'Fil de 200 messages avec images';

/** Conversations for the long-thread figures: 500 messages with code blocks and tables, 200 with pictures. */
async function longConversations(app) {
  const images = await pictures(app, 20);
  const reply = (i) =>
    `Réponse ${i}, avec du **gras** et du \`code\`.\n\n` +
    '| Colonne | Valeur |\n| --- | --- |\n| a | 1 |\n| b | 2 |\n\n' +
    '```js\nfunction somme(a, b) {\n  return a + b;\n}\n```\n\n' +
    '- un point\n- un autre point, plus long que le premier\n\n' +
    'Un dernier paragraphe pour finir la réponse sur une ligne un peu longue. '.repeat(2);
  const messages = (count, withPictures) =>
    Array.from({ length: count }, (_, i) =>
      i % 2 === 0
        ? {
            role: 'user',
            content: `Question ${i / 2}`,
            ...(withPictures
              ? {
                  atts: [
                    {
                      name: `photo-${i}.jpg`,
                      kind: 'image',
                      data: images[(i / 2) % 20],
                      size: 250000,
                    },
                  ],
                }
              : {}),
          }
        : { role: 'assistant', content: reply(i) },
    );
  const now = Date.now();
  return [
    {
      id: crypto.randomUUID(),
      title: 'Courte',
      msgs: messages(2, false),
      updated: now,
    },
    {
      id: crypto.randomUUID(),
      title: LONG_THREAD,
      msgs: messages(500, false),
      updated: now - 1000,
    },
    {
      id: crypto.randomUUID(),
      title: PICTURE_THREAD,
      msgs: messages(200, true),
      updated: now - 2000,
    },
  ];
}

/** Stores the conversations as the user's whole history and reloads the page on it. */
async function reloadWith(app, list) {
  const stored = await app.browser.executeAsync(
    (userId, conversations, done) => {
      const request = indexedDB.open('kolta-db', 1);
      request.onupgradeneeded = () => request.result.createObjectStore('convs');
      request.onerror = () => done(String(request.error));
      request.onsuccess = () => {
        const db = request.result;
        const tx = db.transaction('convs', 'readwrite');
        tx.objectStore('convs').put(conversations, userId);
        tx.oncomplete = () => {
          db.close();
          done(true);
        };
        tx.onerror = () => done(String(tx.error));
      };
    },
    USER.id,
    list,
  );
  if (stored !== true) throw new Error(`the conversations were not stored: ${stored}`);
  // The page saves its own list before it unloads: it must not write its old list over this one.
  await app.execute(() => {
    window.__zumliBeforeClose = async () => {};
    indexedDB.open = () => {
      throw new Error('closing');
    };
  });
  await app.browser.refresh();
  await waitFor(
    async () => (await app.execute(() => document.querySelectorAll('.conv').length)) === list.length,
    {
      what: 'the stored conversations to be listed',
    },
  );
}

/**
 * Opens the conversation titled `title` from the sidebar; gives the time until it was painted, with at least
 * `minRows` messages on screen.
 */
function openTimed(app, title, minRows = 1) {
  return app.browser.executeAsync(
    (wanted, rows, done) => {
      const button = [...document.querySelectorAll('.conv-title')].find((b) => b.textContent === wanted);
      const started = performance.now();
      button.click();
      const check = () => {
        const title = document.querySelector('.top-title')?.textContent;
        if (title === wanted && document.querySelectorAll('.row-ai, .row-user').length >= rows) {
          requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - started)));
        } else requestAnimationFrame(check);
      };
      check();
    },
    title,
    minRows,
  );
}

/**
 * Scrolls the shown thread up from its end, one step per frame, for at most `maxFrames` frames or until its
 * start; gives the frame times.
 */
function scrollThrough(app, step, maxFrames) {
  return app.browser.executeAsync(
    (stepPx, frameCount, done) => {
      const box = document.querySelector('.scroll');
      const scroller =
        box && box.scrollHeight > box.clientHeight + 1 && getComputedStyle(box).overflowY !== 'visible'
          ? box
          : document.scrollingElement;
      scroller.scrollTop = scroller.scrollHeight;
      const frames = [];
      let last = null;
      const frame = (now) => {
        if (last !== null) frames.push(now - last);
        last = now;
        if (scroller.scrollTop <= 0 || frames.length >= frameCount) {
          done({
            frames,
            height: scroller.scrollHeight,
            rendered: document.querySelectorAll('.row-user, .row-ai').length,
            placeholders: document.querySelectorAll('.row-far').length,
          });
          return;
        }
        scroller.scrollTop -= stepPx;
        requestAnimationFrame(frame);
      };
      // Two frames for the jump to the end to be drawn first.
      requestAnimationFrame(() => requestAnimationFrame(frame));
    },
    step,
    maxFrames,
  );
}

/** USS of the empty window, started in the sandbox and left to settle as the app was. */
async function emptyWindowUss(sandbox) {
  const { child } = await startEmptyWindow(sandbox);
  await sleep(5000);
  const uss = treeUss(child.pid).total;
  await stop(child);
  return uss;
}

/** Starts the app on the main screen of a signed-in user, in a sandbox with a running engine. */
async function launchSignedIn(sandbox, name) {
  sandbox.installEngine();
  sandbox.writeScenario({ models: [MODEL] });
  await sandbox.startEngine();
  const app = await App.launch(sandbox, {
    name,
    localStorage: signedInStorage(USER, MODEL),
  });
  await app.browser.setTimeout({ script: 600_000 });
  await app.waitForText(`Bonjour ${USER.name}`);
  return app;
}

/**
 * Long threads and memory with pictures, in an app of their own, so that nothing the other benchmarks left in
 * memory counts: opening 500 messages, scrolling them, then USS after opening 200 messages with pictures.
 */
async function longThreads() {
  const sandbox = await Sandbox.create('ui-bench-threads');
  let app;
  try {
    app = await launchSignedIn(sandbox, 'ui-bench-threads');
    await reloadWith(app, await longConversations(app));
    const opens = [];
    // Page CPU as well as time: on a busy machine the time also holds waiting for a core.
    const openCpu = [];
    for (let i = 0; i < 3; i += 1) {
      const before = pageCpu(sandbox);
      opens.push(await openTimed(app, LONG_THREAD));
      openCpu.push(pageCpu(sandbox) - before);
      await openTimed(app, 'Courte', 2);
    }
    await openTimed(app, LONG_THREAD);
    // The opening scroll to the end is smooth: lets it finish.
    await sleep(1500);
    const scrollBefore = pageCpu(sandbox);
    const scroll = await scrollThrough(app, SCROLL_STEP_PX, SCROLL_FRAMES);
    const scrollCpu = (pageCpu(sandbox) - scrollBefore) / Math.max(1, scroll.frames.length);
    const slowest = Math.max(...scroll.frames);
    const over = scroll.frames.filter((f) => f > 50).length;
    console.log(
      `Conversation of 500 messages (code blocks, tables): opened and painted in ${opens.map(ms).join(', ')}; ` +
        `scrolled up ${SCROLL_STEP_PX} px per frame (thread then ${Math.round(scroll.height)} px): ${scroll.frames.length} ` +
        `frames, median ${ms(median(scroll.frames))}, slowest ${ms(slowest)}, ${over} over 50 ms; page CPU ` +
        `${openCpu.map(ms).join(', ')} per opening, ${scrollCpu.toFixed(1)} ms per scrolled frame; then ` +
        `${scroll.rendered} messages rendered and ${scroll.placeholders} held by their height alone`,
    );
    figure(
      'conversation of 500 messages: open until painted (median of 3)',
      Math.round(median(opens)),
      'ms',
      '<= 150 (floor: 16.7)',
    );
    figure(
      'conversation of 500 messages: page CPU to open (median of 3)',
      Math.round(median(openCpu)),
      'ms',
      '-',
    );
    figure('conversation of 500 messages: page CPU per scrolled frame', scrollCpu.toFixed(1), 'ms', '-');
    figure(
      'conversation of 500 messages: slowest frame while scrolling',
      Math.round(slowest),
      'ms',
      '< 50 (floor: 16.7)',
    );

    await openTimed(app, PICTURE_THREAD);
    await sleep(5000);
    const memory = treeUss(appPid(app));
    const withPictures = memory.total;
    for (const part of memory.parts)
      console.log(`  USS ${part.name} (${part.pid}): ${part.mb.toFixed(1)} MB`);
    const emptyUss = await emptyWindowUss(sandbox);
    const pictureRatio = withPictures / emptyUss;
    console.log(
      `Private memory (USS) after opening 200 messages with pictures: app and its WebKit processes ` +
        `${withPictures.toFixed(1)} MB, empty window ${emptyUss.toFixed(1)} MB, ratio ${pictureRatio.toFixed(2)}`,
    );
    figure(
      'memory (USS) after opening 200 messages with pictures: app / empty window',
      pictureRatio.toFixed(2),
      'x floor',
      `<= 1.4 (floor ${emptyUss.toFixed(1)} MB)`,
    );
  } finally {
    if (app) await app.close();
    await sandbox.dispose();
  }
}

/** Thrown to leave out the main part of the benchmark. */
class Skip extends Error {}

const IDLE_MS = 10_000;
/**
 * The main screen's opening animations (the status dot's few pulses) are over by then, and the composer's caret
 * has stopped blinking (10 s without typing, as GTK's fields by default).
 */
const IDLE_SETTLE_MS = 12_000;
const SCROLL_STEP_PX = 400;
/** About 200 messages of the long thread: older ones are rendered on the way. */
const SCROLL_FRAMES = 150;

const ms = (value) => `${Math.round(value)} ms`;

/** --threads-only: only the long-thread and memory figures, in their own app. */
const THREADS_ONLY = process.argv.includes('--threads-only');
/** --idle-only: only the figures at rest. */
const IDLE_ONLY = process.argv.includes('--idle-only');

const sandbox = await Sandbox.create('ui-bench');
let app;
try {
  if (THREADS_ONLY) throw new Skip();
  app = await launchSignedIn(sandbox, 'ui-bench');
  // A key typed and erased in the composer: its caret blinks again, until the user has not typed for a while.
  await app.click('textarea');
  await app.browser.keys(['a', 'Backspace']);
  const typedAt = Date.now();

  // At rest: once the screen's opening animations are over and the caret has stopped blinking, nothing
  // should be drawn any more.
  await sleep(Math.max(0, typedAt + IDLE_SETTLE_MS - Date.now()));
  const idle = await idleCpu(app, sandbox, IDLE_MS);
  const share = (cpu) => (cpu / IDLE_MS) * 100;
  console.log(
    `At rest on the main screen for ${IDLE_MS / 1000} s: app and its WebKit processes ${ms(idle.tree)} of CPU ` +
      `(${share(idle.tree).toFixed(2)} % of a core), page thread ${ms(idle.page)}; ${idle.parts}`,
  );
  figure(
    'at rest on the main screen, composer focused: app and WebKit',
    share(idle.tree).toFixed(2),
    '% of a core',
    '<= 0.5 (floor 0)',
  );
  // The same with no text field focused, once the composer's focus ring has faded out.
  await app.execute(() => document.activeElement?.blur());
  await waitFor(
    () => app.execute(() => document.getAnimations().every((animation) => animation.playState !== 'running')),
    { what: 'the animations to end' },
  );
  const still = await idleCpu(app, sandbox, IDLE_MS);
  await app.execute(() => document.querySelector('textarea')?.focus());
  console.log(
    `  with no text field focused: ${ms(still.tree)} (${share(still.tree).toFixed(2)} % of a ` +
      `core), page thread ${ms(still.page)}; ${still.parts}`,
  );
  figure(
    'at rest on the main screen, no blinking caret: app and WebKit',
    share(still.tree).toFixed(2),
    '% of a core',
    '<= 0.5 (floor 0)',
  );
  if (IDLE_ONLY) throw new Skip();

  console.log(
    'Streaming a long reply through the page (Markdown: paragraphs, lists, tables, code blocks), ' +
      `one fragment every ${FRAGMENT_DELAY_MS} ms from the engine`,
  );
  const longTasks = {};
  for (const fragments of [2000, 8000]) {
    const r = await streamOnce(app, sandbox, fragments);
    longTasks[fragments] = r.busy;
    console.log(
      `  ${fragments} fragments (${fragments * FRAGMENT_CHARS} characters): send to finished render ${ms(r.total)}, ` +
        `first text to finished render ${ms(r.afterFirst)}; page thread in long tasks ${ms(r.busy)}, ` +
        `longest ${ms(r.longestBusy)}, ` +
        `slowest frame ${ms(r.slowestFrame)}, ${r.frames} frames, ${r.renders} DOM updates ` +
        `(${ms(r.busy / Math.max(1, r.renders))} of long tasks per update)`,
    );
    const name = `streamed reply, ${fragments} fragments`;
    // The page's own rendering cost is its time in long tasks; the total also holds the engine's pace.
    const target =
      fragments === 2000 ? '<= 1000 (floor: plain text at 10/s)' : 'near-linear (about 4 x the 2000 figure)';
    figure(`${name}: page thread in long tasks`, Math.round(r.busy), 'ms', target);
    figure(`${name}: slowest frame`, Math.round(r.slowestFrame), 'ms', '-');
    const pace = `>= ${(fragments * FRAGMENT_DELAY_MS) / 1000} s of engine pace`;
    figure(`${name}: send to finished render`, Math.round(r.total), 'ms', pace);
  }

  // A reply four times as long should cost about four times as much: more means each update costs more as the
  // reply grows.
  figure(
    'streamed reply, page thread in long tasks: 8000 / 2000 fragments',
    (longTasks[8000] / Math.max(1, longTasks[2000])).toFixed(2),
    'ratio',
    '<= 4.4 (floor 4.0: linear)',
  );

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
  // The streaming cost, without probes: what users' machines pay while the engine generates.
  const cost = await streamCost(app, sandbox);
  console.log(
    `Streaming cost, 2000 fragments over about ${(2000 * FRAGMENT_DELAY_MS) / 1000} s, no probe loop: page CPU ` +
      `${ms(cost.cpu)} (app and WebKit processes ${ms(cost.tree)}); ${cost.updates} visible updates while ` +
      `fragments arrived (${cost.rate.toFixed(1)} per second, longest gap ${ms(cost.longestGap)}); last fragment ` +
      `shown ${ms(cost.lastShown)} after it arrived; finished reply rendered whole: ${cost.whole ? 'yes' : 'NO'}; ${cost.parts}`,
  );
  const costName = 'streaming cost, 10 s / 2000 fragments';
  figure(
    `${costName}: page main-thread CPU`,
    Math.round(cost.cpu),
    'ms',
    '<= 1500 (floor: plain text at 10/s, about 1300)',
  );
  figure(`${costName}: visible updates while fragments arrive`, cost.rate.toFixed(1), 'per s', '>= 8');
  figure(`${costName}: last fragment shown after its arrival`, Math.round(cost.lastShown), 'ms', '<= 150');
  figure(`${costName}: finished reply rendered whole`, cost.whole ? 'yes' : 'no', '-', 'yes');

  // What the engine keeps: the stand-in alone with the window idle, then while the reply streams, then alone
  // again (the two idle runs averaged, so a machine whose load drifts weighs less).
  const before = await standin();
  const streamed = await streamCost(app, sandbox, () => standin());
  const after = await standin();
  const alone = (before + after) / 2;
  const kept = streamed.during / alone;
  console.log(
    `Engine stand-in on both cores, work per second: window idle ${before} and ${after}, while the reply ` +
      `streams ${streamed.during}; kept ${kept.toFixed(2)} (page CPU meanwhile ${ms(streamed.cpu)})`,
  );
  figure(
    'engine stand-in: throughput while streaming / window idle',
    kept.toFixed(2),
    'ratio',
    '>= 0.9 (floor 1.0)',
  );

  const store = await storeTimes(app);
  if (store.error) throw new Error(store.error);
  console.log(
    `History of 1,000 conversations with pictures (${(store.bytes / 1e6).toFixed(1)} MB as JSON), 5 rounds`,
  );
  console.log(`  save: median ${ms(median(store.saves))}, slowest ${ms(Math.max(...store.saves))}`);
  console.log(`  load: median ${ms(median(store.loads))}, slowest ${ms(Math.max(...store.loads))}`);
  const history = 'history of 1,000 conversations with pictures';
  figure(`${history}: save (median)`, Math.round(median(store.saves)), 'ms', '<= 150');
  figure(`${history}: load (median)`, Math.round(median(store.loads)), 'ms', '<= 300');
} catch (error) {
  if (!(error instanceof Skip)) throw error;
} finally {
  if (app) await app.close();
  await sandbox.dispose();
}

if (!IDLE_ONLY) await longThreads();
