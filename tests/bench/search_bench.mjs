// History search in the real app (WebKitGTK under a virtual display), printing figures, never failing on time:
// a history of 1,000 conversations of 50 messages each is stored for a signed-in user, the app is reloaded on it,
// then queries are typed into the search field one character at a time. Each keystroke is timed in the page from
// the input event to the results laid out (the search, React's update and the layout of the list).
// Run through `tests/bench/run search_bench` (it provides the display); needs the release build of the app.
import { App } from '../e2e/lib/app.mjs';
import { keepDataKey } from '../e2e/lib/keyring.mjs';
import { Sandbox } from '../e2e/lib/sandbox.mjs';
import { accountStorage } from '../e2e/lib/session.mjs';

const USER = { id: '7c1f0a52-3d4e-4b6a-9f80-1a2b3c4d5e6f', name: 'Banc' };
const CONVERSATIONS = 1000;
const MESSAGES = 50;
/** Typed one character at a time: a word found in a few conversations, a frequent one, one found nowhere. */
const QUERIES = ['facture d’octobre', 'réponse', 'zqxjkw'];
/** How long the frames are watched after the field takes the focus, while the history is folded. */
const FOLDING_WATCH_MS = 3000;

/** Stores the history in the page's database under the user, as the conversation store does. */
function storeHistory(app) {
  return app.browser.executeAsync(
    (userId, conversations, messages, done) => {
      (async () => {
        const words = (
          'le la les un une des du de et ou mais donc car pour avec sans sous sur dans entre vers chez ' +
          'projet budget réunion équipe client rapport semaine mois année plan tâche idée question réponse ' +
          'code erreur fonction fichier dossier serveur données tableau liste résumé article courriel ' +
          'écrire lire préparer envoyer vérifier corriger expliquer comparer calculer organiser réviser ' +
          'rapide simple clair précis long court nouveau ancien important possible nécessaire différent'
        ).split(' ');
        let seed = 12345;
        const next = () => {
          seed = (seed * 1103515245 + 12345) % 2147483648;
          return seed;
        };
        const sentence = (length) => Array.from({ length }, () => words[next() % words.length]).join(' ');
        const list = Array.from({ length: conversations }, (_, c) => ({
          id: crypto.randomUUID(),
          title: sentence(4),
          updated: Date.now() - c * 3_600_000,
          msgs: Array.from({ length: messages }, (_, m) => ({
            role: m % 2 === 0 ? 'user' : 'assistant',
            content:
              m % 2 === 0
                ? sentence(12 + (next() % 20))
                : // One conversation in a hundred speaks of the October invoice, in a reply.
                  `${sentence(40 + (next() % 80))}${c % 100 === 7 && m === 31 ? ' la Facture d’octobre est réglée' : ''}`,
          })),
        }));
        const characters = list.reduce((sum, c) => sum + c.msgs.reduce((s, m) => s + m.content.length, 0), 0);
        const db = await new Promise((resolve, reject) => {
          const request = indexedDB.open('kolta-db', 1);
          request.onupgradeneeded = () => request.result.createObjectStore('convs');
          request.onsuccess = () => resolve(request.result);
          request.onerror = () => reject(request.error);
        });
        await new Promise((resolve, reject) => {
          const tx = db.transaction('convs', 'readwrite');
          tx.objectStore('convs').put(list, userId);
          tx.oncomplete = resolve;
          tx.onerror = () => reject(tx.error);
        });
        db.close();
        done({ characters });
      })().catch((error) => done({ error: String(error) }));
    },
    USER.id,
    CONVERSATIONS,
    MESSAGES,
  );
}

/**
 * Focuses the search field, which folds the history in slices between frames: the longest gap between two
 * frames over the next few seconds tells whether the window froze meanwhile. Then types each query, timing every
 * keystroke.
 */
function typeQueries(app) {
  return app.browser.executeAsync(
    (queries, watchMs, done) => {
      const field = document.querySelector('input[type=search]');
      const list = document.getElementById(field.getAttribute('aria-controls'));
      const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      const type = (value) => {
        const started = performance.now();
        setValue.call(field, value);
        field.dispatchEvent(new Event('input', { bubbles: true }));
        // Forces style and layout of the updated list, as the next frame would.
        void list.offsetHeight;
        return performance.now() - started;
      };
      const started = performance.now();
      field.focus();
      const focus = performance.now() - started;
      let longestGap = 0;
      let last = performance.now();
      const watch = (now) => {
        longestGap = Math.max(longestGap, now - last);
        last = now;
        if (now - started < watchMs) requestAnimationFrame(watch);
        else typeAll();
      };
      requestAnimationFrame(watch);
      const typeAll = () => {
        const results = [];
        for (const query of queries) {
          const times = [];
          for (let i = 1; i <= query.length; i += 1) times.push(type(query.slice(0, i)));
          const shown = list.querySelectorAll('.conv').length;
          type('');
          results.push({ query, times, shown });
        }
        done({ focus, longestGap, results });
      };
    },
    QUERIES,
    FOLDING_WATCH_MS,
  );
}

const figure = (name, value, unit, target) => console.log(`FIGURE ${name} | ${value} | ${unit} | ${target}`);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const sandbox = await Sandbox.create('search-bench');
let app;
try {
  sandbox.installEngine();
  sandbox.writeScenario({ models: ['qwen3:4b-instruct'] });
  await sandbox.startEngine();
  app = await App.launch(sandbox, {
    name: 'search-bench',
    localStorage: accountStorage(USER, 'qwen3:4b-instruct'),
  });
  await app.browser.setTimeout({ script: 600_000 });
  // Stored while the account screen shows, so no open conversation list is saved over it; then the session opens.
  await app.waitForText('Votre IA. Votre machine. Votre contrôle.');
  const stored = await storeHistory(app);
  if (stored.error) throw new Error(stored.error);
  // The account's key in the keyring, as its last sign-in left it; the clear records are moved at the opening.
  await keepDataKey(USER.id);
  await app.execute((userId) => {
    localStorage.setItem('kolta.session.v1', userId);
    location.reload();
  }, USER.id);
  await app.waitForSelector('.conv-group');
  // The history is drawn and the newest conversation is open.
  await app.waitForSelector('.row-ai');

  const { focus, longestGap, results } = await typeQueries(app);
  console.log(
    `History of ${CONVERSATIONS} conversations x ${MESSAGES} messages (${(stored.characters / 1e6).toFixed(1)} million ` +
      `characters); focusing the search field: ${Math.round(focus)} ms; longest gap between frames while the ` +
      `history is folded after it: ${Math.round(longestGap)} ms`,
  );
  const all = [];
  for (const { query, times, shown } of results) {
    all.push(...times);
    console.log(
      `  "${query}" typed one character at a time: median ${median(times).toFixed(1)} ms, slowest ` +
        `${Math.max(...times).toFixed(1)} ms per keystroke; ${shown} rows shown at the end; each: ` +
        times.map((t) => t.toFixed(0)).join(', '),
    );
  }
  figure(
    'history search, 1,000 x 50 messages: keystroke to results (median)',
    median(all).toFixed(1),
    'ms',
    '<= 50',
  );
  figure(
    'history search, 1,000 x 50 messages: keystroke to results (slowest)',
    Math.max(...all).toFixed(1),
    'ms',
    '<= 50 (floor: one frame, 16.7)',
  );
  figure('history search: focusing the field', Math.round(focus), 'ms', '-');
  figure(
    'history search: longest gap between frames while the history is folded',
    Math.round(longestGap),
    'ms',
    '< 50 (floor: one frame, 16.7)',
  );
} finally {
  if (app) await app.close();
  await sandbox.dispose();
}
