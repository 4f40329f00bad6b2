// What encrypting each account's history costs, in the real app (WebKitGTK under a virtual display):
// - the opening of an account holding 1,000 conversations: from a reload (the key taken from the desktop's
//   keyring) until the history is listed, with the encrypted store, and the part of it spent decrypting:
//   the same 1,000 records opened with the web view's AES-GCM against reading them in clear;
// - saving a streamed reply: one conversation of 40 messages written as the store writes it, sealed
//   (AES-GCM, fresh IV) against in clear, per save.
// Run through `tests/bench/run private_store_bench`; needs the release build of the app.
import { keepDataKey } from '../e2e/lib/keyring.mjs';
import { waitFor } from '../e2e/lib/sandbox.mjs';
import { withSignedInApp } from './signedIn.mjs';
import { accountStorage, dataKeyOf } from '../e2e/lib/session.mjs';
import { figure, median } from './proc.mjs';

const USER = { id: '3c9e1a7b-5d2f-4b8a-9e6c-0a1b2c3d4e5f', name: 'Banc' };
const MODEL = 'qwen3:4b-instruct';
const CONVERSATIONS = 1000;
const ROUNDS = 5;

/** Stores 1,000 conversations of ordinary size as an older, clear history of the user. */
function storeClearHistory(app) {
  return app.browser.executeAsync(
    (userId, count, done) => {
      const text = 'Une réponse de taille ordinaire, avec du Markdown et un peu de code. '.repeat(25);
      const list = Array.from({ length: count }, (_, i) => ({
        id: `c-${i}`,
        title: `Conversation ${i}`,
        updated: Date.now() - i * 1000,
        msgs: [
          { role: 'user', content: `Question ${i}` },
          { role: 'assistant', content: text },
          { role: 'user', content: 'Et ensuite ?' },
          { role: 'assistant', content: text },
        ],
      }));
      const request = indexedDB.open('kolta-db', 1);
      request.onupgradeneeded = () => request.result.createObjectStore('convs');
      request.onerror = () => done(String(request.error));
      request.onsuccess = () => {
        const tx = request.result.transaction('convs', 'readwrite');
        tx.objectStore('convs').put(list, userId);
        tx.oncomplete = () => {
          request.result.close();
          done(true);
        };
        tx.onerror = () => done(String(tx.error));
      };
    },
    USER.id,
    CONVERSATIONS,
  );
}

/** Reloads the page on the signed-in user; gives the time until every conversation is listed. */
async function reopenTimed(app) {
  await app.execute(() => {
    window.__zumliBeforeClose = async () => {};
    window.__benchOldPage = true;
    sessionStorage.setItem('bench.reloaded', String(performance.timeOrigin + performance.now()));
    location.reload();
  });
  // Only the new document counts: the old one may still answer for a moment.
  await waitFor(
    async () => (await app.execute(() => window.__benchOldPage !== true).catch(() => false)) === true,
    {
      what: 'the reloaded page',
    },
  );
  return app.browser.executeAsync((count, done) => {
    const started = Number(sessionStorage.getItem('bench.reloaded'));
    const check = () => {
      if (document.querySelectorAll('.conv').length >= count)
        done(performance.timeOrigin + performance.now() - started);
      else setTimeout(check, 5);
    };
    check();
  }, CONVERSATIONS);
}

/**
 * In the page: the cost of the cipher itself, with the web view's WebCrypto, on records like the store's:
 * opening 1,000 conversations (decrypt and parse) against parsing them, and one save of a 40-message
 * conversation sealed and written against written in clear, in a scratch database.
 */
function cipherCosts(app, rawKey) {
  return app.browser.executeAsync(
    (keyBase64, count, rounds, done) => {
      (async () => {
        const raw = Uint8Array.from(atob(keyBase64), (c) => c.charCodeAt(0));
        const key = await crypto.subtle.importKey('raw', raw, { name: 'AES-GCM' }, false, [
          'encrypt',
          'decrypt',
        ]);
        const encoder = new TextEncoder();
        const decoder = new TextDecoder();
        const text = 'Une réponse de taille ordinaire, avec du Markdown et un peu de code. '.repeat(25);
        const conversation = (i, messages) => ({
          id: `c-${i}`,
          title: `Conversation ${i}`,
          updated: i,
          msgs: Array.from({ length: messages }, (_, m) => ({
            role: m % 2 ? 'assistant' : 'user',
            content: text,
          })),
        });
        const seal = async (id, value) => {
          const iv = crypto.getRandomValues(new Uint8Array(12));
          const additionalData = encoder.encode(`bench\u0000${id}`);
          const data = await crypto.subtle.encrypt(
            { name: 'AES-GCM', iv, additionalData },
            key,
            encoder.encode(JSON.stringify(value)),
          );
          return { iv, data, additionalData };
        };
        const sealed = await Promise.all(
          Array.from({ length: count }, (_, i) => seal(`c-${i}`, conversation(i, 4))),
        );
        const clear = Array.from({ length: count }, (_, i) => JSON.stringify(conversation(i, 4)));
        const opens = [];
        const reads = [];
        for (let round = 0; round < rounds; round += 1) {
          let started = performance.now();
          await Promise.all(
            sealed.map(async (record) =>
              JSON.parse(
                decoder.decode(
                  await crypto.subtle.decrypt(
                    {
                      name: 'AES-GCM',
                      iv: record.iv,
                      additionalData: record.additionalData,
                    },
                    key,
                    record.data,
                  ),
                ),
              ),
            ),
          );
          opens.push(performance.now() - started);
          started = performance.now();
          clear.forEach((json) => JSON.parse(json));
          reads.push(performance.now() - started);
        }

        const db = await new Promise((resolve, reject) => {
          const request = indexedDB.open('bench-scratch', 1);
          request.onupgradeneeded = () => request.result.createObjectStore('records', { keyPath: 'id' });
          request.onsuccess = () => resolve(request.result);
          request.onerror = () => reject(request.error);
        });
        const put = (record) =>
          new Promise((resolve, reject) => {
            const tx = db.transaction('records', 'readwrite');
            tx.objectStore('records').put(record);
            tx.oncomplete = resolve;
            tx.onerror = () => reject(tx.error);
          });
        // The web view's clock is coarse (whole milliseconds): each figure is a batch of saves divided.
        const long = conversation('long', 40);
        const batch = 20;
        const clearSaves = [];
        const sealedSaves = [];
        for (let round = 0; round < rounds; round += 1) {
          let started = performance.now();
          for (let i = 0; i < batch; i += 1) {
            long.msgs[39] = { role: 'assistant', content: text + i };
            await put({ id: 'long', value: long });
          }
          clearSaves.push((performance.now() - started) / batch);
          started = performance.now();
          for (let i = 0; i < batch; i += 1) {
            long.msgs[39] = { role: 'assistant', content: text + i };
            const { iv, data } = await seal('long', long);
            await put({ id: 'long', iv, data });
          }
          sealedSaves.push((performance.now() - started) / batch);
        }
        db.close();
        indexedDB.deleteDatabase('bench-scratch');
        done({ opens, reads, clearSaves, sealedSaves });
      })().catch((error) => done({ error: String(error) }));
    },
    rawKey,
    CONVERSATIONS,
    ROUNDS,
  );
}

await withSignedInApp(
  'private-store-bench',
  { scenario: { models: [MODEL] }, localStorage: accountStorage(USER, MODEL) },
  async (app, sandbox) => {
    await app.waitForText('Votre IA. Votre machine. Votre contrôle.');
    const stored = await storeClearHistory(app);
    if (stored !== true) throw new Error(`the history was not stored: ${stored}`);
    await keepDataKey(USER.id);
    await app.execute((userId) => localStorage.setItem('kolta.session.v1', userId), USER.id);
    // The first opening moves the clear records into the encrypted store, one by one.
    const moved = await reopenTimed(app);
    const opens = [];
    for (let round = 0; round < ROUNDS; round += 1) opens.push(await reopenTimed(app));
    const costs = await cipherCosts(app, dataKeyOf(USER.id).toString('base64'));
    if (costs.error) throw new Error(costs.error);

    console.log(
      `First opening after the update, moving ${CONVERSATIONS} clear conversations: ${Math.round(moved)} ms`,
    );
    console.log(`Openings with the encrypted store: ${opens.map((ms) => Math.round(ms)).join(', ')} ms`);
    const extraOpen = median(costs.opens) - median(costs.reads);
    const extraSave = median(costs.sealedSaves) - median(costs.clearSaves);
    figure(
      'private history, 1,000 conversations: reload to history listed (median)',
      Math.round(median(opens)),
      'ms',
      '-',
    );
    figure(
      'private history, 1,000 conversations: decrypting them, over reading them in clear',
      Math.round(extraOpen),
      'ms',
      '<= 300',
    );
    figure(
      'private history: saving a 40-message reply, in clear (median)',
      median(costs.clearSaves).toFixed(2),
      'ms',
      'floor',
    );
    figure(
      'private history: saving a 40-message reply, sealed, extra per save (median)',
      extraSave.toFixed(2),
      'ms',
      '<= 5',
    );
    figure(
      'private history: first opening after the update, moving 1,000 clear conversations',
      Math.round(moved),
      'ms',
      '-',
    );
  },
);
