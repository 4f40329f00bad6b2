// A CPU-bound stand-in for the engine: keeps `threads` cores busy for `ms` milliseconds with a fixed piece of
// arithmetic and prints how many pieces it did per second, as "work N". What it can do depends only on how much
// processor it is left, as a model generating on the processor would.
//
//   node engine_standin.mjs MS THREADS
import { Worker, isMainThread, parentPort, workerData } from 'node:worker_threads';

if (isMainThread) {
  const ms = Number(process.argv[2] ?? 10_000);
  const threads = Number(process.argv[3] ?? 2);
  const started = performance.now();
  const counts = await Promise.all(
    Array.from(
      { length: threads },
      () =>
        new Promise((resolve, reject) => {
          const worker = new Worker(new URL(import.meta.url), {
            workerData: { until: Date.now() + ms },
          });
          worker.once('message', resolve);
          worker.once('error', reject);
        }),
    ),
  );
  const seconds = (performance.now() - started) / 1000;
  console.log(`work ${Math.round(counts.reduce((a, b) => a + b, 0) / seconds)}`);
} else {
  let pieces = 0;
  let x = 1;
  while (Date.now() < workerData.until) {
    // One piece: a few thousand dependent multiply-adds, so the clock is read rarely.
    for (let i = 0; i < 4096; i += 1) x = (x * 1103515245 + 12345) % 2147483648;
    pieces += 1;
  }
  parentPort.postMessage(pieces + (x < 0 ? 1 : 0));
}
