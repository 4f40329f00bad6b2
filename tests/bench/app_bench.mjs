// App benchmarks, printing figures (targets: executable <= 10 MB, setup screen painted <= 400 ms, PSS <= 200 MB):
// - executable size, as built and stripped (the package strips it);
// - time from spawning the process to the page's first screen painted (the app reports it on stderr when
//   ZUMLI_DEBUG_REPORT_PAINT is set: #root has content and two frames were drawn since), median of several
//   runs, with a fresh profile each time and with the profile of an earlier start;
// - proportional set size (PSS) of the app and of each WebKit process it started, a few seconds after start.
// Run through tests/bench/app_bench (it provides the display). Options: --runs N (default 7).
import { spawn, spawnSync } from 'node:child_process';
import { copyFileSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { appBinary } from '../e2e/lib/paths.mjs';
import { Sandbox } from '../e2e/lib/sandbox.mjs';

const runsArg = process.argv.indexOf('--runs');
const RUNS = runsArg > 0 ? Number(process.argv[runsArg + 1]) : 7;
const MODEL = 'qwen3:4b-instruct';
const MB = 1024 * 1024;

/** A line for scripts/bench's table: name | value | unit | target. */
const figure = (name, value, unit, target) => console.log(`FIGURE ${name} | ${value} | ${unit} | ${target}`);

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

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

/** Starts the app; resolves with {child, ms} once it reports the page painted. */
function startApp(sandbox) {
  return new Promise((resolve, reject) => {
    const started = process.hrtime.bigint();
    const child = spawn(appBinary, [], {
      env: sandbox.env({ ZUMLI_DEBUG_REPORT_PAINT: '1' }),
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    let errors = '';
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`no paint report within 60 s: ${errors}`));
    }, 60_000);
    child.stderr.on('data', (chunk) => {
      errors += chunk.toString();
      const report = /zumli-ai: page painted(.*)/.exec(errors);
      if (report) {
        clearTimeout(timer);
        resolve({ child, ms: Number(process.hrtime.bigint() - started) / 1e6, detail: report[1].trim() });
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`the app ended (${code}) before painting: ${errors}`));
    });
  });
}

async function stop(child) {
  if (child.exitCode !== null) return;
  child.removeAllListeners('exit');
  const ended = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  await ended;
}

async function prepared(name) {
  const sandbox = await Sandbox.create(name);
  sandbox.installEngine();
  sandbox.writeScenario({ models: [MODEL] });
  await sandbox.startEngine();
  return sandbox;
}

async function startupTimes() {
  const fresh = [];
  for (let i = 0; i < RUNS; i += 1) {
    const sandbox = await prepared('bench-fresh');
    const { child, ms, detail } = await startApp(sandbox);
    fresh.push(ms);
    if (process.argv.includes('--verbose')) console.log(`  ${ms.toFixed(0)} ms ${detail}`);
    await stop(child);
    await sandbox.dispose();
  }
  const sandbox = await prepared('bench-again');
  await stop((await startApp(sandbox)).child); // makes the profile
  const again = [];
  for (let i = 0; i < RUNS; i += 1) {
    const { child, ms, detail } = await startApp(sandbox);
    again.push(ms);
    if (process.argv.includes('--verbose')) console.log(`  ${ms.toFixed(0)} ms ${detail}`);
    await stop(child);
  }
  await sandbox.dispose();
  const show = (values) =>
    `median ${median(values).toFixed(0)} ms (min ${Math.min(...values).toFixed(0)}, max ${Math.max(...values).toFixed(0)}, ${values.length} runs)`;
  console.log(`start to setup screen painted, fresh profile: ${show(fresh)} (target <= 400 ms)`);
  console.log(`start to setup screen painted, existing profile: ${show(again)}`);
  figure('start to setup screen painted, fresh profile (median)', median(fresh).toFixed(0), 'ms', '<= 400');
  figure(
    'start to setup screen painted, existing profile (median)',
    median(again).toFixed(0),
    'ms',
    '<= 400',
  );
}

function children(pid) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (parent === pid) found.push(Number(entry), ...children(Number(entry)));
    } catch {
      // ended meanwhile
    }
  }
  return found;
}

function pss(pid) {
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const kb = Number(/^Pss:\s+(\d+) kB/m.exec(rollup)[1]);
  const name = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  return { pid, name, mb: kb / 1024 };
}

async function memory() {
  const sandbox = await prepared('bench-memory');
  const { child } = await startApp(sandbox);
  // Lets the page finish its start sequence and WebKit settle before measuring.
  await new Promise((resolve) => setTimeout(resolve, 5000));
  const processes = [child.pid, ...children(child.pid)].map(pss);
  const total = processes.reduce((sum, entry) => sum + entry.mb, 0);
  for (const entry of processes) console.log(`  PSS ${entry.name} (${entry.pid}): ${entry.mb.toFixed(1)} MB`);
  console.log(
    `PSS of the app and its WebKit processes, 5 s after start: ${total.toFixed(1)} MB (target <= 200 MB)`,
  );
  figure('memory (PSS) of the app and its WebKit processes', total.toFixed(1), 'MB', '<= 200');
  await stop(child);
  await sandbox.dispose();
}

executableSize();
await startupTimes();
await memory();
