// App benchmarks, printing figures, never failing on time:
// - executable size, as built and stripped (the package strips it);
// - time from spawning the process to the first screen painted (the app reports it on stderr when
//   ZUMLI_DEBUG_REPORT_PAINT is set: #root has content and two frames were drawn since), against the floor: an
//   empty WebKit window set up as the app's (zumli-empty-window), runs of both interleaved, medians and ratio,
//   with a fresh profile each time and with the profile of an earlier start;
// - private memory (USS) of the app and its WebKit processes at rest, against the empty window's (medians of
//   three starts each), and their proportional set size (PSS);
// - the same start and memory with the GPU compositor on (software GL here), to compare drawing policies.
// Run through `tests/bench/run app_bench` (it provides the display). Options: --runs N (default 7), --verbose,
// --only start|memory (those figures alone, with the app's own drawing policy).
import { spawnSync } from 'node:child_process';
import { copyFileSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { appBinary } from '../e2e/lib/paths.mjs';
import { Sandbox } from '../e2e/lib/sandbox.mjs';
import {
  commandName,
  descendants,
  figure,
  median,
  sleep,
  treeDirty,
  treeUss,
  ussByMapping,
} from './proc.mjs';
import { startApp, startEmptyWindow, stop } from './start.mjs';

const runsArg = process.argv.indexOf('--runs');
const RUNS = runsArg > 0 ? Number(process.argv[runsArg + 1]) : 7;
const VERBOSE = process.argv.includes('--verbose');
const onlyArg = process.argv.indexOf('--only');
const ONLY = onlyArg > 0 ? process.argv[onlyArg + 1] : null;
if (ONLY !== null && ONLY !== 'start' && ONLY !== 'memory') throw new Error('--only takes start or memory');
const MODEL = 'qwen3:4b-instruct';
const MB = 1024 * 1024;
/** Turns the app's GPU compositor on (drawn by software GL where there is no graphics processor). */
const COMPOSITED = { ZUMLI_DEBUG_GPU_DRAWING: '1' };
const START_RATIO_GOAL = 1.2;
const MEMORY_RATIO_GOAL = 1.15;

function executableSize() {
  const built = statSync(appBinary).size;
  const copy = join(tmpdir(), `zumli-ai-stripped-${process.pid}`);
  copyFileSync(appBinary, copy);
  const strip = spawnSync('strip', [copy]);
  const stripped = strip.status === 0 ? statSync(copy).size : null;
  rmSync(copy, { force: true });
  console.log(
    `executable size: ${(built / MB).toFixed(2)} MB as built` +
      (stripped === null ? '' : `, ${(stripped / MB).toFixed(2)} MB stripped`) +
      ' (target <= 10 MB)',
  );
  figure('executable size, as built', (built / MB).toFixed(2), 'MB', '-');
  if (stripped !== null)
    figure('executable size, stripped (as packaged)', (stripped / MB).toFixed(2), 'MB', '<= 10');
}

async function prepared(name) {
  const sandbox = await Sandbox.create(name);
  sandbox.installEngine();
  sandbox.writeScenario({ models: [MODEL] });
  await sandbox.startEngine();
  return sandbox;
}

/** Starts the app and the empty window one after the other `runs` times; gives both lists of times. */
async function interleaved(runs, { fresh, env = {}, floorArgs = [] }) {
  const app = [];
  const floor = [];
  let sandbox = fresh ? null : await prepared('bench-again');
  if (!fresh) {
    // Makes both profiles.
    await stop((await startApp(sandbox, env)).child);
    await stop((await startEmptyWindow(sandbox, floorArgs, env)).child);
  }
  for (let i = 0; i < runs; i += 1) {
    if (fresh) sandbox = await prepared('bench-fresh');
    // Alternates which one goes first, so neither always finds the other's files warm in the cache.
    const order = i % 2 === 0 ? ['app', 'floor'] : ['floor', 'app'];
    for (const which of order) {
      const started =
        which === 'app' ? await startApp(sandbox, env) : await startEmptyWindow(sandbox, floorArgs, env);
      (which === 'app' ? app : floor).push(started.ms);
      if (VERBOSE) console.log(`  ${which} ${started.ms.toFixed(0)} ms ${started.detail}`);
      await stop(started.child);
    }
    if (fresh) await sandbox.dispose();
  }
  if (!fresh) await sandbox.dispose();
  return { app, floor };
}

const show = (values) =>
  `median ${median(values).toFixed(0)} ms (min ${Math.min(...values).toFixed(0)}, ` +
  `max ${Math.max(...values).toFixed(0)}, ${values.length} runs)`;

async function startupTimes() {
  for (const fresh of [false, true]) {
    const { app, floor } = await interleaved(RUNS, { fresh });
    const profile = fresh ? 'fresh profile' : 'existing profile';
    const ratio = median(app) / median(floor);
    console.log(`start to first screen painted, ${profile}: app ${show(app)}; empty window ${show(floor)}`);
    console.log(`  app / empty window: ${ratio.toFixed(2)} (goal <= ${START_RATIO_GOAL})`);
    figure(`start to first screen painted, ${profile}: app (median)`, median(app).toFixed(0), 'ms', '<= 400');
    figure(
      `start to first screen painted, ${profile}: empty window (median)`,
      median(floor).toFixed(0),
      'ms',
      'floor',
    );
    figure(
      `start to first screen painted, ${profile}: app / empty window`,
      ratio.toFixed(2),
      'x floor',
      `<= ${START_RATIO_GOAL} (floor ${median(floor).toFixed(0)} ms)`,
    );
  }
}

function pssMb(pid) {
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  return Number(/^Pss:\s+(\d+) kB/m.exec(rollup)[1]) / 1024;
}

/** USS (and PSS) of a started program and its processes once it has settled. */
async function memoryOf(start) {
  const { child } = await start();
  // Lets the page finish its start sequence and WebKit settle before measuring.
  await sleep(5000);
  const uss = treeUss(child.pid);
  const dirty = treeDirty(child.pid);
  if (VERBOSE) {
    for (const pid of [child.pid, ...descendants(child.pid)]) {
      const top = ussByMapping(pid).slice(0, 8);
      console.log(
        `  ${commandName(pid)} (${pid}): ${top.map((m) => `${m.mapping} ${m.mb.toFixed(1)}`).join(', ')}`,
      );
    }
  }
  const pss = [child.pid, ...descendants(child.pid)].reduce((sum, pid) => sum + pssMb(pid), 0);
  await stop(child);
  return { uss, pss, dirty };
}

/** Runs of the memory measurement: the empty window's own USS varies by tens of MB from one start to the next. */
const MEMORY_RUNS = 3;

async function memory({ env = {}, floorArgs = [], label = '' } = {}) {
  const sandbox = await prepared('bench-memory');
  const apps = [];
  const floors = [];
  for (let i = 0; i < MEMORY_RUNS; i += 1) {
    apps.push(await memoryOf(() => startApp(sandbox, env)));
    floors.push(await memoryOf(() => startEmptyWindow(sandbox, floorArgs, env)));
  }
  await sandbox.dispose();
  // Each run's app and empty window start back to back, in the same surroundings: the ratio is taken run by
  // run, and the run of median ratio is shown.
  const byRatio = apps
    .map((run, i) => ({ app: run, floor: floors[i], ratio: run.uss.total / floors[i].uss.total }))
    .sort((a, b) => a.ratio - b.ratio);
  const { app, floor, ratio } = byRatio[Math.floor(byRatio.length / 2)];
  for (const part of app.uss.parts)
    console.log(`  USS app: ${part.name} (${part.pid}): ${part.mb.toFixed(1)} MB`);
  for (const part of floor.uss.parts)
    console.log(`  USS empty window: ${part.name} (${part.pid}): ${part.mb.toFixed(1)} MB`);
  const all = (runs) => runs.map((run) => run.uss.total.toFixed(1)).join(', ');
  console.log(
    `private memory (USS) at rest${label}, run of median ratio of ${MEMORY_RUNS}: app and its WebKit processes ` +
      `${app.uss.total.toFixed(1)} MB (${all(apps)}), empty window ${floor.uss.total.toFixed(1)} MB (${all(floors)}), ` +
      `ratio ${ratio.toFixed(2)}; PSS of the app ${app.pss.toFixed(1)} MB`,
  );
  const dirtyRatio = median(apps.map((run, i) => run.dirty / floors[i].dirty));
  console.log(
    `  private dirty memory (what the processes wrote): app ${median(apps.map((run) => run.dirty)).toFixed(1)} MB, ` +
      `empty window ${median(floors.map((run) => run.dirty)).toFixed(1)} MB, ratio ${dirtyRatio.toFixed(2)}`,
  );
  return { app, floor, ratio, dirtyRatio };
}

if (ONLY === null) executableSize();
if (ONLY === null || ONLY === 'start') await startupTimes();
if (ONLY === 'start') process.exit(0);
const rest = await memory();
figure('memory at rest (USS): app and its WebKit processes', rest.app.uss.total.toFixed(1), 'MB', '-');
figure('memory at rest (USS): empty window', rest.floor.uss.total.toFixed(1), 'MB', 'floor');
figure(
  'memory at rest (USS): app / empty window',
  rest.ratio.toFixed(2),
  'x floor',
  `<= ${MEMORY_RATIO_GOAL} (floor ${rest.floor.uss.total.toFixed(1)} MB)`,
);
figure('memory at rest (PSS) of the app and its WebKit processes', rest.app.pss.toFixed(1), 'MB', '<= 200');
figure(
  'memory at rest, private dirty only: app / empty window',
  rest.dirtyRatio.toFixed(2),
  'x floor',
  'compare',
);
if (ONLY === 'memory') process.exit(0);

// The other drawing policy: the GPU compositor on, drawn by software GL on these machines.
console.log('With the GPU compositor on (ZUMLI_DEBUG_GPU_DRAWING=1; the empty window with --gl always):');
const runs = Math.max(3, Math.ceil(RUNS / 2));
const composited = await interleaved(runs, {
  fresh: false,
  env: COMPOSITED,
  floorArgs: ['--gl', 'always'],
});
console.log(`  start, existing profile: app ${show(composited.app)}; empty window ${show(composited.floor)}`);
const compositedRest = await memory({
  env: COMPOSITED,
  floorArgs: ['--gl', 'always'],
  label: ', compositor on',
});
figure(
  'compositor on: start to first screen painted, app (median)',
  median(composited.app).toFixed(0),
  'ms',
  'compare',
);
figure('compositor on: memory at rest (USS), app', compositedRest.app.uss.total.toFixed(1), 'MB', 'compare');
figure(
  'compositor on: start to first screen painted, empty window (median)',
  median(composited.floor).toFixed(0),
  'ms',
  'compare',
);
figure(
  'compositor on: memory at rest (USS), empty window',
  compositedRest.floor.uss.total.toFixed(1),
  'MB',
  'compare',
);
