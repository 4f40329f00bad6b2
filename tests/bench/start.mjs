// Starting the app, or the empty window it is compared with, and timing it to its first painted screen.
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { appBinary, buildDir } from '../e2e/lib/paths.mjs';

/** The floor program: an empty WebKit window set up as the app's (tests/bench/empty_window.cpp). */
export const emptyWindowBinary = join(buildDir, 'tests', 'bench', 'zumli-empty-window');

/**
 * Starts `binary` with `args` in the sandbox's environment; resolves with {child, ms, detail} once it reports
 * its page painted (ms: from spawning to that report).
 */
export function startPainted(sandbox, binary, args = [], env = {}) {
  return new Promise((resolve, reject) => {
    const started = process.hrtime.bigint();
    const child = spawn(binary, args, {
      env: sandbox.env({ ...env, ZUMLI_DEBUG_REPORT_PAINT: '1' }),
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
        child.stderr.removeAllListeners('data');
        child.stderr.resume();
        resolve({
          child,
          ms: Number(process.hrtime.bigint() - started) / 1e6,
          detail: report[1].trim(),
        });
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`${binary} ended (${code}) before painting: ${errors}`));
    });
  });
}

export const startApp = (sandbox, env) => startPainted(sandbox, appBinary, [], env);
export const startEmptyWindow = (sandbox, args, env) => startPainted(sandbox, emptyWindowBinary, args, env);

/** Ends a child started above and waits for it. */
export async function stop(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  child.removeAllListeners('exit');
  const ended = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  await ended;
}
