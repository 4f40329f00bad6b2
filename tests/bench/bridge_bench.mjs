// What a call's result costs on its way from the core to the page, by size, in the real app: the time from
// posting a call to holding its parsed result, one call at a time (median of many), for a one-character file
// read, a 60,000-character read of mixed scripts, a listing of 300 long names, and a CSV read into about 2.5 MB
// of text (the reading itself included: the other figures show the crossing alone). Prints figures, never
// fails on time. Run through `tests/bench/run bridge_bench [ROUNDS]`; ZUMLI_E2E_BUILD picks the build.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { installRawCalls } from '../e2e/lib/rawCalls.mjs';
import { withSignedInApp } from './signedIn.mjs';
import { signedInStorage } from '../e2e/lib/session.mjs';

const MODEL = 'qwen3:4b-instruct';
const USER = { id: '3f6a1c9e-2d7b-4a85-b0e4-7c1d9f2a6b38', name: 'Banc' };
const ROUNDS = Number(process.argv[2] ?? 40);

const figure = (name, value, unit, target) => console.log(`FIGURE ${name} | ${value} | ${unit} | ${target}`);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function mixedText() {
  const words = ['été', 'garçon', 'Straße', 'Ελλάδα', 'Москва', '東京', '🎉', 'œuvre'];
  let text = '';
  for (let i = 0; text.length < 60_000; i += 1) text += `${words[i % words.length]} ${i}\n`;
  return [...text].slice(0, 60_000).join('');
}

/** Times `rounds` calls of one kind in the page; gives each call's milliseconds and the result's size. */
function timeCalls(app, kind, work, rounds) {
  return app.browser.executeAsync(
    async (kind, work, rounds, done) => {
      const ipc = window.webkit.messageHandlers.ipc;
      // Builds whose bridge answered the post itself with the result (earlier ones) are timed the same way, so
      // that two builds compare in one run.
      const call = window.__benchByReply
        ? (cmd, args) => ipc.postMessage(JSON.stringify({ cmd, args }))
        : async (cmd, args) => {
            const answer = await window.__e2eCall(cmd, args);
            if (answer.failure !== undefined) throw new Error(answer.failure);
            return answer.ok;
          };
      const calls = {
        small: () => call('fs_read', { root: work, path: 'court.txt' }),
        text: () => call('fs_read', { root: work, path: 'mixte.txt' }),
        listing: () => call('fs_list', { root: work, path: 'liste' }),
        document: async () => {
          const { upload } = await call('document_upload_begin', { size: window.__benchCsv.size });
          for (const data of window.__benchCsv.chunks) await call('document_upload_chunk', { upload, data });
          return call('read_document', {
            upload,
            name: 'villes.csv',
            onProgress: { __zumliChannel: 2_000_000_000 },
          });
        },
      };
      try {
        const times = [];
        let size = 0;
        for (let i = 0; i < rounds; i += 1) {
          const started = performance.now();
          const result = await calls[kind]();
          times.push(performance.now() - started);
          size = JSON.stringify(result).length;
        }
        done({ times, size });
      } catch (error) {
        done({ error: String(error?.message ?? error) });
      }
    },
    kind,
    work,
    rounds,
  );
}

await withSignedInApp(
  'bridge-bench',
  { scenario: { models: [MODEL] }, localStorage: signedInStorage(USER, MODEL) },
  async (app, sandbox) => {
    const work = join(sandbox.home, 'banc');
    mkdirSync(join(work, 'liste'), { recursive: true });
    writeFileSync(join(work, 'court.txt'), 'é');
    writeFileSync(join(work, 'mixte.txt'), mixedText());
    for (let i = 0; i < 300; i += 1) {
      writeFileSync(
        join(work, 'liste', `${String(i).padStart(3, '0')}-${'nom-assez-long-éàü-'.repeat(8)}.txt`),
        'x',
      );
    }
    const rows = ['numéro;ville;remarque'];
    for (let i = 0; i < 40_000; i += 1) rows.push(`${i};Saint-Étienne-${i};ligne « ${i} » été déjà vue`);
    const csv = Buffer.from(`${rows.join('\n')}\n`, 'utf8');
    const chunks = [];
    for (let at = 0; at < csv.length; at += 786_432)
      chunks.push(csv.subarray(at, at + 786_432).toString('base64'));

    await app.waitForText(`Bonjour ${USER.name}`);
    await app.execute((chunks, size) => (window.__benchCsv = { chunks, size }), chunks, csv.length);
    await installRawCalls(app);
    const byReply = await app.browser.executeAsync((done) => {
      window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ cmd: 'hw_info', args: {} })).then(
        (answer) => done(answer !== undefined && answer !== null && typeof answer === 'object'),
        () => done(false),
      );
    });
    await app.execute((byReply) => (window.__benchByReply = byReply), byReply);
    if (byReply) console.log('  (a build whose bridge answers each post with its result)');

    console.log(`A call's result reaching the page, one call at a time (median of ${ROUNDS})`);
    for (const [kind, label, rounds] of [
      ['small', 'a one-character file read', ROUNDS * 5],
      ['text', 'a 60,000-character file read', ROUNDS * 2],
      ['listing', 'a listing of 300 long names', ROUNDS * 2],
      ['document', 'a CSV read into text', Math.max(5, Math.round(ROUNDS / 4))],
    ]) {
      const result = await timeCalls(app, kind, work, rounds);
      if (result.error) throw new Error(`${kind}: ${result.error}`);
      const kb = (result.size / 1000).toFixed(1);
      console.log(`  ${label} (${kb} kB of JSON): median ${median(result.times).toFixed(2)} ms`);
      figure(`bridge: ${label}, ${kb} kB (median of ${rounds})`, median(result.times).toFixed(2), 'ms', '-');
    }
  },
);
