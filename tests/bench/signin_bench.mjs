// Signing in, in the real app: from the click on « Se connecter » to the main screen's greeting, with the
// account's password stretched once (PBKDF2-SHA-256, 600,000 rounds, by the core) for both the login check
// and the data key. The first sign-in of an account of the older scheme (its own 150,000-round login hash,
// the key wrapped separately) also moves it, and is reported apart. Beside them, the same 600,000 rounds in
// the web view's own PBKDF2, which is what the sign-in waited for before (twice: 150,000 and 600,000).
// Run through `tests/bench/run signin_bench [--runs N]`; needs the release build of the app.
import { withSignedInApp } from './signedIn.mjs';
import { SESSION_PASSWORD, accountStorage } from '../e2e/lib/session.mjs';

const MODEL = 'qwen3:4b-instruct';
const USER = { id: '3f0c9a51-6e2d-4b7a-9c84-1d5e7f2a6b90', name: 'Banc' };
const GREETING = `Bonjour ${USER.name}, comment puis-je vous aider\u202f?`;
const runsAt = process.argv.indexOf('--runs');
const RUNS = runsAt > 0 ? Number(process.argv[runsAt + 1]) : 5;

const figure = (name, value, unit, target) => console.log(`FIGURE ${name} | ${value} | ${unit} | ${target}`);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function signInOnce(app) {
  await app.type('input[autocomplete="username"]', USER.name);
  await app.type('input[type="password"]', SESSION_PASSWORD);
  const started = Date.now();
  await app.click('.auth-submit');
  await app.waitForText(GREETING);
  return Date.now() - started;
}

await withSignedInApp(
  'signin-bench',
  { scenario: { models: [MODEL] }, localStorage: accountStorage(USER, MODEL) },
  async (app, sandbox) => {
    const moving = await signInOnce(app);
    const times = [];
    for (let run = 0; run < RUNS; run += 1) {
      await app.click('button[aria-label="Se déconnecter"]');
      await app.waitForText('Connexion');
      times.push(await signInOnce(app));
    }
    const webViewMs = await app.browser.executeAsync((done) => {
      const salt = crypto.getRandomValues(new Uint8Array(16));
      const started = performance.now();
      crypto.subtle
        .importKey('raw', new TextEncoder().encode('mot de passe'), 'PBKDF2', false, ['deriveBits'])
        .then((key) =>
          crypto.subtle.deriveBits({ name: 'PBKDF2', hash: 'SHA-256', salt, iterations: 600000 }, key, 256),
        )
        .then(() => done(Math.round(performance.now() - started)));
    });
    console.log(`sign-in runs (ms): ${times.join(', ')}; first, moving the account: ${moving} ms`);
    figure(`sign-in, click to main screen (median of ${RUNS})`, median(times), 'ms', '≤ 1000 ms');
    figure(
      'first sign-in of an older account, moving it to one derivation',
      moving,
      'ms',
      'once per account',
    );
    figure(
      'PBKDF2-SHA-256 600,000 rounds in the web view (what the page would wait for)',
      webViewMs,
      'ms',
      'floor of the old way',
    );
  },
);
