// Many results settling at once, for as long as it takes the window's collectors to run several times: file
// reads of 60,000 characters, listings of 300 long names, a document read into several megabytes of text with
// its progress channel, streamed replies on channels, small answers, all in flight together round after
// round. The window must stay up and every answer must be exact.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { App } from '../lib/app.mjs';
import { installRawCalls } from '../lib/rawCalls.mjs';
import { scenario } from '../lib/scenario.mjs';
import { signedInStorage } from '../lib/session.mjs';

const MODEL = 'qwen3:4b-instruct';
const USER = { id: '0b7d9c2e-4f1a-4d3b-8e6a-9c5f2d1b7a40', name: 'Inès' };
const GREETING = `Bonjour ${USER.name}, comment puis-je vous aider\u202f?`;
const REPLY = 'Réponse diffusée « morceau par morceau », avec des accents et des émojis 🌍. '.repeat(12);
// Long enough for several full collections in the window's process; the rounds stop at the first fault.
const DURATION_MS = 75_000;

/** 60,000 characters of mixed scripts: the most a file read gives back. */
function accentedText() {
  const words = [
    'été',
    'garçon',
    'Ærø',
    'Straße',
    'Ελλάδα',
    'Москва',
    '東京',
    'مرحبا',
    '🎉',
    'naïve',
    'œuvre',
  ];
  let text = '';
  for (let i = 0; text.length < 60_000; i += 1) text += `${words[i % words.length]} ${i}\n`;
  return [...text].slice(0, 60_000).join('');
}

/** A CSV of 40,000 rows: read back as a few megabytes of table text. */
function bigCsv() {
  const rows = ['numéro;ville;remarque'];
  for (let i = 0; i < 40_000; i += 1) rows.push(`${i};Saint-Étienne-${i};ligne « ${i} » été déjà vue`);
  return `${rows.join('\n')}\n`;
}

/**
 * One round in the page: every call posted at once straight to the core's handler (as the page's bridge
 * does, see lib/rawCalls.mjs), results parsed from their JSON text and checked. Channels use ids far above the
 * page's own and are taken out of the deliveries before the page's bridge sees them. Gives the faults found
 * (none: []).
 */
function round(app, work, model) {
  return app.browser.executeAsync(
    (work, model, done) => {
      const state = window.__stress;
      const faults = [];
      const call = (cmd, args) =>
        window.__e2eCall(cmd, args).then((answer) => {
          if (answer.failure !== undefined) throw new Error(answer.failure);
          return answer.ok;
        });
      const channel = () => {
        state.nextChannel += 1;
        const id = state.nextChannel;
        const messages = [];
        state.channels.set(id, messages);
        return { value: { __zumliChannel: id }, messages, close: () => state.channels.delete(id) };
      };
      const check = (what, ok) => {
        if (!ok) faults.push(what);
      };
      const readDocument = async () => {
        const { upload } = await call('document_upload_begin', { size: state.csvSize });
        for (const data of state.csvChunks) await call('document_upload_chunk', { upload, data });
        const progress = channel();
        const result = await call('read_document', {
          upload,
          name: 'villes.csv',
          onProgress: progress.value,
        });
        progress.close();
        const text = result.parts.map((part) => part.text).join('\n');
        check('document: progress', progress.messages.length > 0 && progress.messages.at(-1).progress <= 1);
        check('document: first row', text.includes('Saint-Étienne-0'));
        check('document: last row', text.includes('ligne « 39999 » été déjà vue'));
        const signature = `${result.parts.length}:${text.length}`;
        if (state.documentSignature === null) state.documentSignature = signature;
        check(
          `document: ${signature} after ${state.documentSignature}`,
          signature === state.documentSignature,
        );
      };
      const chat = async () => {
        const tokens = channel();
        await call('chat', {
          model,
          messages: [{ role: 'user', content: 'Bonjour' }],
          onToken: tokens.value,
        });
        tokens.close();
        check('chat: every fragment, in order', tokens.messages.join('') === state.reply);
      };
      const read = (path, expected) =>
        call('fs_read', { root: work, path }).then((text) => check(`fs_read ${path}`, text === expected));
      const list = () =>
        call('fs_list', { root: work, path: 'liste' }).then((entries) => {
          const names = entries.map((entry) => `${entry.name}:${entry.size}`).join('/');
          check('fs_list', names === state.listing);
        });
      const jobs = [
        ...Array.from({ length: 6 }, () => read('accents.txt', state.accents)),
        read('court.txt', 'é'),
        read('court.txt', 'é'),
        ...Array.from({ length: 4 }, list),
        readDocument(),
        chat(),
        chat(),
        call('hw_info', {}).then((info) => check('hw_info', typeof info.ram_gb === 'number')),
        call('fs_read', { root: work, path: 'absent.txt' }).then(
          () => check('a missing file fails', false),
          (error) => check('a missing file fails with its reason', String(error?.message ?? '').length > 0),
        ),
      ];
      Promise.all(jobs.map((job) => job.catch((error) => faults.push(String(error?.message ?? error))))).then(
        () => done(faults),
      );
    },
    work,
    model,
  );
}

scenario('many large results settling at once', (s) => {
  let work = '';
  const accents = accentedText();
  const names = Array.from({ length: 300 }, (_, i) =>
    `${String(i).padStart(3, '0')}-${'dossier-très-long-éàü-'.repeat(6)}${i}.txt`.slice(0, 200),
  );

  s.setup(async () => {
    work = join(s.sandbox.home, 'stress');
    mkdirSync(join(work, 'liste'), { recursive: true });
    writeFileSync(join(work, 'accents.txt'), accents);
    writeFileSync(join(work, 'court.txt'), 'é');
    names.forEach((name, i) => writeFileSync(join(work, 'liste', name), 'x'.repeat(i)));
    s.sandbox.installEngine();
    s.sandbox.writeScenario({
      models: [MODEL],
      chat: [{ reply: REPLY, fragment_chars: 3 }],
    });
    await s.sandbox.startEngine();
    s.app = await App.launch(s.sandbox, {
      name: 'bridge-stress',
      localStorage: signedInStorage(USER, MODEL),
    });
    await s.app.waitForText(GREETING);
    await s.app.browser.setTimeout({ script: 120_000 });
  });

  s.step(
    'keeps the window up and every answer exact while results of every size settle together',
    async () => {
      const csv = Buffer.from(bigCsv(), 'utf8');
      const chunkBytes = 3 * 256 * 1024;
      const chunks = [];
      for (let at = 0; at < csv.length; at += chunkBytes) {
        chunks.push(csv.subarray(at, at + chunkBytes).toString('base64'));
      }
      // What the page compares against, handed over once.
      const listing = [...names]
        .map((name, i) => ({ name, size: i }))
        .sort((a, b) => (a.name.toLowerCase() < b.name.toLowerCase() ? -1 : 1))
        .map((entry) => `${entry.name}:${entry.size}`)
        .join('/');
      await installRawCalls(s.app);
      await s.app.execute(
        (accents, listing, reply, chunks, size) => {
          const state = {
            accents,
            listing,
            reply,
            csvChunks: chunks,
            csvSize: size,
            documentSignature: null,
            channels: new Map(),
            nextChannel: 1_000_000_000,
          };
          window.__stress = state;
          const original = window.__zumliDeliver;
          window.__zumliDeliver = (batch, completions) => {
            const rest = [];
            for (const entry of batch) {
              const messages = state.channels.get(entry[0]);
              if (messages) messages[entry[1]] = entry[2];
              else rest.push(entry);
            }
            return original(rest, completions);
          };
        },
        accents,
        listing,
        REPLY,
        chunks,
        csv.length,
      );

      const started = Date.now();
      let rounds = 0;
      while (Date.now() - started < DURATION_MS) {
        const faults = await round(s.app, work, MODEL);
        rounds += 1;
        assert.deepEqual(faults, [], `round ${rounds}`);
        assert.ok(s.app.appProcesses().length > 0, `the app ended during round ${rounds}`);
      }
      const seconds = ((Date.now() - started) / 1000).toFixed(0);
      console.log(`  ${rounds} rounds of 18 calls in ${seconds} s, the app alive throughout`);
      assert.ok(rounds >= 5, `only ${rounds} rounds`);
      // The page's own bridge still answers and draws.
      await s.app.waitForText(GREETING);
    },
    { timeout: 300_000 },
  );
});
