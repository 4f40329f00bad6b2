// The whole journey of a new user in one run of the real app on an empty machine: the engine is installed from
// the (local) release server with progress, started, and a model downloaded; the user signs up, converses with
// a text file attached, asks about a picture (the vision model is downloaded first), lets the assistant write a
// file and run a command in a work folder chosen in the system's folder dialog, signs out, and after a restart
// signs in again to find the whole history: replies, attachments and agent steps.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { App } from '../lib/app.mjs';
import { chatRequests, send } from '../lib/chat.mjs';
import { DownloadServer } from '../lib/downloads.mjs';
import { repoRoot } from '../lib/paths.mjs';
import { waitFor } from '../lib/sandbox.mjs';
import { scenario } from '../lib/scenario.mjs';

const READY = 'Votre IA. Votre machine. Votre contrôle.';
const VISION = 'qwen3-vl:4b';
const NAME = 'Efua Boateng';
const PASSWORD = 'un long mot de passe';
const GREETING = `Bonjour ${NAME}, comment puis-je vous aider\u202f?`;
const FOLDER_DIALOG = 'Choisir le dossier de travail de ZUMLI AI';
const DIALOG = '.modal.wide[role="alertdialog"]';
const SCREENS = 'journey';

const NOTES = 'Lundi : algèbre\nMardi : histoire\nMercredi : anglais\n';
const QUESTION = 'Fais un tableau de mes révisions';
const REPLY = [
  '## Vos révisions',
  '',
  '| Jour | Matière |',
  '| --- | --- |',
  '| Lundi | Algèbre |',
  '| Mardi | Histoire |',
  '| Mercredi | Anglais |',
  '',
  'Pour vous entraîner :',
  '',
  '```python',
  'print("bon courage")',
  '```',
  '',
  'Tenez **bon** !',
].join('\n');
const PICTURE_QUESTION = 'Que montre cette image ?';
const PICTURE_REPLY = 'Un symbole arrondi sur un fond uni.';
const AGENT_ASK = 'Crée un mot de bienvenue et liste notes';
const WRITTEN = 'Bienvenue dans le projet';
const LISTING = 'ls notes';
const AGENT_REPLY = 'Le fichier notes/bienvenue.txt est créé.';

const call = (name, args) => ({ function: { name, arguments: args } });

/** Attaches files from disk through the composer's file picker, as a user choosing them does. */
async function attach(app, ...paths) {
  const input = await app.browser.$('.composer input[type="file"]');
  await input.addValue(paths.join('\n'));
}

/**
 * Answers the system's folder dialog as a user does: the folder's path typed (which opens the dialog's location
 * field), then its "Choisir" button through the button's Alt+C shortcut. Keys typed while the dialog is still
 * settling can be lost, so the path is typed again (over the field's whole text) until the dialog closes.
 */
async function chooseFolderInDialog(path) {
  const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8' }).trim();
  const dialog = () => {
    try {
      return xdotool('search', '--onlyvisible', '--name', `^${FOLDER_DIALOG}$`).split('\n')[0];
    } catch {
      return null; // xdotool ends with status 1 when no window matches
    }
  };
  let attempts = 0;
  await waitFor(
    async () => {
      const window = dialog();
      if (window === null) return attempts > 0;
      attempts += 1;
      xdotool('windowfocus', '--sync', window);
      xdotool('key', 'ctrl+a');
      xdotool('type', '--delay', '40', path);
      xdotool('key', 'alt+c');
      return waitFor(() => dialog() === null, { timeout: 5000, what: 'the folder dialog to close' }).catch(
        () => false,
      );
    },
    { what: 'the folder dialog to take the path', interval: 200 },
  );
  return attempts;
}

/** Steps of the reply shown last: [{cls, label, out}]. */
function steps(app) {
  return app.execute(() => {
    const rows = document.querySelectorAll('.row-ai');
    return [...(rows[rows.length - 1]?.querySelectorAll('.steps > details') ?? [])].map((d) => ({
      cls: d.className,
      label: d.querySelector('.step-label').textContent,
      out: d.querySelector('pre')?.textContent ?? null,
    }));
  });
}

/** The attachment tiles of the thread's user messages: [{kind, name, src}]. */
function sentAttachments(app) {
  return app.execute(() =>
    [...document.querySelectorAll('.row-user .att-row .att')].map((tile) => ({
      kind: tile.classList.contains('image') ? 'image' : 'text',
      name: tile.querySelector('.att-name')?.textContent ?? tile.querySelector('img')?.alt ?? null,
      // The scheme of the picture shown: the thread shows a small copy kept as a Blob.
      src: tile.querySelector('img')?.src.match(/^[a-z]+:/)?.[0] ?? null,
    })),
  );
}

async function approve(app, title, preview, label) {
  await app.waitForSelector(DIALOG);
  assert.equal(await app.textOf(`${DIALOG} h2`), title);
  assert.equal(await app.textOf(`${DIALOG} .ask-pre`), preview);
  await app.screenshot(label);
  await app.click('button=Autoriser');
  // The next question of the same loop may open the dialog again at once: wait until this one is answered.
  await waitFor(
    async () => {
      const shown = await app.textOf(`${DIALOG} .ask-pre`);
      return shown === null || shown !== preview;
    },
    { what: 'the approval dialog to take the answer' },
  );
}

async function openConversation(app, title) {
  const titles = await app.execute(() =>
    [...document.querySelectorAll('.conv-title')].map((b) => b.textContent),
  );
  const index = titles.indexOf(title);
  assert.ok(index >= 0, `no conversation titled ${title} in ${JSON.stringify(titles)}`);
  await (await app.browser.$$('.conv-title'))[index].click();
  await waitFor(async () => (await app.textOf('.top-title')) === title, { what: `conversation ${title}` });
}

scenario('the journey of a new user', (s) => {
  let downloads;
  let work;
  let notesFile;
  let picture;
  let model;
  const halfway = () => Math.floor(downloads.release.bytes.length / 2);

  // Set-up: starts on a machine without engine, model or account.
  s.setup(async () => {
    downloads = await DownloadServer.start();
    s.cleanup(() => downloads.close());
    downloads.holdAt(0, halfway());
    s.sandbox.setEnv({ ZUMLI_DOWNLOAD_BASE: downloads.base });
    // Chat requests for a model that was never downloaded fail, as with the real engine.
    s.sandbox.writeScenario({
      models: [],
      require_models: true,
      pull: [{ total: 2_000_000, steps: 5, chunk_delay_ms: 150 }],
    });
    work = join(s.sandbox.home, 'projet');
    mkdirSync(work);
    notesFile = join(s.sandbox.home, 'revisions.txt');
    writeFileSync(notesFile, NOTES);
    picture = join(s.sandbox.home, 'symbole.png');
    copyFileSync(join(repoRoot, 'ui', 'public', 'zumli-symbol.png'), picture);
    s.app = await App.launch(s.sandbox, { name: SCREENS, watch: ['.auth-sub', '.thread'] });
  });

  s.step('installs the engine from the release server, with progress', async () => {
    await downloads.whenHeld();
    await s.app.waitForText('Installation du moteur IA (une seule fois)…');
    await s.app.waitForText('0 %');
    await s.app.screenshot('install-starts');
    downloads.resume();
    await waitFor(() => downloads.waiting?.at === halfway(), { what: 'the transfer half-way' });
    await s.app.waitForText(/\b[1-9][0-9]? %/);
    await s.app.screenshot('install-progress');
    downloads.resume();
  });

  s.step('starts the engine and downloads the model, then shows the account screen', async () => {
    await s.app.waitForText('Téléchargement de votre assistant (une seule fois)…');
    await s.app.screenshot('model-download');
    await s.app.waitForText(READY);
    await s.app.screenshot('account-screen');
    const shown = (await s.app.seen()).filter((e) => e.selector === '.auth-sub').map((e) => e.text);
    assert.deepEqual(shown, [
      'Préparation de votre assistant…',
      'Installation du moteur IA (une seule fois)…',
      'Installation en cours, encore un instant…',
      'Démarrage du moteur IA…',
      'Téléchargement de votre assistant (une seule fois)…',
      READY,
    ]);
    assert.deepEqual(s.sandbox.commands(), [
      'hw_info',
      'setup_status',
      'install_engine',
      'setup_status',
      'start_ollama',
      'setup_status',
      'pull_model',
    ]);
    model = await s.app.execute(() => localStorage.getItem('zumli.model'));
    const pulls = s.sandbox.engineRequests().filter((r) => r.path === '/api/pull');
    assert.deepEqual(
      pulls.map((r) => JSON.parse(r.body)),
      [{ model, stream: true }],
    );
    // The installed engine is the one of the release archive.
    assert.ok(existsSync(join(s.sandbox.installDir, 'lib', 'ollama', 'weights-cache.bin')));
  });

  s.step('signs up', async () => {
    assert.equal(await s.app.textOf('.tabs .on'), 'Créer un compte');
    await s.app.type('input[autocomplete="username"]', NAME);
    const [password, confirmation] = await s.app.browser.$$('input[type="password"]');
    await password.setValue(PASSWORD);
    await confirmation.setValue(PASSWORD);
    await s.app.screenshot('sign-up');
    await s.app.click('.auth-submit');
    await s.app.waitForText(GREETING);
    await s.app.waitForText('Aucune conversation.');
    await s.app.screenshot('welcome');
  });

  s.step('converses about an attached text file, the reply streamed and rendered as Markdown', async () => {
    s.sandbox.writeScenario({
      models: [],
      require_models: true,
      chat: [{ model, reply: REPLY, fragment_chars: 3, chunk_delay_ms: 15 }],
    });
    await attach(s.app, notesFile);
    await s.app.waitForSelector('.att-row.pending .att.text');
    assert.equal(await s.app.textOf('.att-row.pending .att-name'), 'revisions.txt');
    await send(s.app, QUESTION);
    await s.app.waitForText('Tenez bon !');
    await s.app.waitForSelector('.row-ai .actions');
    assert.equal(await s.app.textOf('.md h2'), 'Vos révisions');
    assert.equal(await s.app.textOf('.table-wrap tbody tr:last-child td:last-child'), 'Anglais');
    assert.equal(await s.app.textOf('.codeblock pre'), 'print("bon courage")');
    assert.equal(await s.app.textOf('.md strong'), 'bon');
    const partial = (await s.app.seen()).filter(
      (e) => e.selector === '.thread' && e.text.includes('Vos révisions') && !e.text.includes('Tenez bon'),
    );
    assert.ok(partial.length > 2, `only ${partial.length} partial replies shown`);
    const [request] = chatRequests(s.sandbox);
    assert.equal(request.model, model);
    assert.equal(request.stream, true);
    assert.equal(request.messages.at(-1).content, `${QUESTION}\n\n[Fichier : revisions.txt]\n${NOTES}`);
    await s.app.screenshot('markdown-reply');
  });

  s.step('asks about a picture: the vision model is downloaded once agreed to, then answers', async () => {
    s.sandbox.writeScenario({
      models: [],
      require_models: true,
      pull: [{ total: 3_000_000, steps: 6, chunk_delay_ms: 150 }],
      chat: [{ model: VISION, reply: PICTURE_REPLY, fragment_chars: 2, chunk_delay_ms: 15 }],
    });
    await s.app.click('.new-btn');
    await s.app.waitForText(GREETING);
    await attach(s.app, picture);
    await s.app.waitForSelector('.att-row.pending .att.image');
    await send(s.app, PICTURE_QUESTION);
    await s.app.waitForText(/doit être téléchargé une seule fois\. Télécharger\u202f\?/);
    await s.app.screenshot('vision-question');
    await s.app.click('.modal[role="alertdialog"] button.primary');
    await s.app.waitForText(/Téléchargement du modèle de vision — \d+ %/);
    await s.app.screenshot('vision-download');
    await s.app.waitForText(PICTURE_REPLY);
    await s.app.waitForSelector('.row-ai .actions');
    await s.app.screenshot('picture-answer');
    const pulls = s.sandbox
      .engineRequests()
      .filter((r) => r.path === '/api/pull')
      .map((r) => JSON.parse(r.body).model);
    assert.deepEqual(pulls, [model, VISION]);
    const request = chatRequests(s.sandbox).at(-1);
    assert.equal(request.model, VISION);
    assert.equal(request.messages.at(-1).content, PICTURE_QUESTION);
    assert.equal(request.messages.at(-1).images.length, 1);
    assert.match(request.messages.at(-1).images[0], /^\/9j\//); // JPEG, without a data-URL header
  });

  s.step('in agent mode writes a file after approval and runs a command', async () => {
    s.sandbox.writeScenario({
      models: [],
      require_models: true,
      chat: [
        { model, tool_calls: [call('write_file', { path: 'notes/bienvenue.txt', content: WRITTEN })] },
        { model, tool_calls: [call('run_command', { command: LISTING })] },
        { model, reply: AGENT_REPLY },
      ],
    });
    await s.app.click('.new-btn');
    await s.app.waitForText(GREETING);
    await s.app.click('button.chip.ws');
    const attempts = await chooseFolderInDialog(work);
    if (attempts > 1) console.log(`the folder dialog took the path at attempt ${attempts}`);
    await waitFor(async () => (await s.app.textOf('.chip.ws.on')) === 'projet', {
      what: 'the work folder chip',
    });
    assert.equal(await s.app.execute(() => localStorage.getItem('kolta.root')), work);
    await s.app.waitForText('Validation');
    await send(s.app, AGENT_ASK);
    // The dialog names the file by its full path beside the preview of its content.
    await s.app.waitForSelector(DIALOG);
    assert.equal(await s.app.textOf(`${DIALOG} .ask-path`), join(work, 'notes', 'bienvenue.txt'));
    await approve(s.app, 'Écrire ce fichier\u202f?', WRITTEN, 'approve-write');
    assert.equal(readFileSync(join(work, 'notes', 'bienvenue.txt'), 'utf8'), WRITTEN);
    await approve(s.app, 'Exécuter cette commande\u202f?', LISTING, 'approve-command');
    await s.app.waitForText(AGENT_REPLY);
    await s.app.waitForSelector('.row-ai .actions');
    const listing = 'code de sortie : 0\n--- stdout ---\nbienvenue.txt\n\n--- stderr ---\n(vide)';
    assert.deepEqual(await steps(s.app), [
      {
        cls: 'step ok',
        label: 'Écrire notes/bienvenue.txt',
        out: `OK : notes/bienvenue.txt écrit (${WRITTEN.length} caractères).`,
      },
      { cls: 'step ok', label: `$ ${LISTING}`, out: listing },
    ]);
    const requests = chatRequests(s.sandbox).slice(-3);
    assert.deepEqual(
      requests.map((r) => r.stream),
      [true, true, true],
    );
    assert.deepEqual(requests[2].messages.at(-1), {
      role: 'tool',
      tool_name: 'run_command',
      content: listing,
    });
    const summaries = await s.app.browser.$$('.steps > details > summary');
    await summaries[summaries.length - 1].click();
    await s.app.screenshot('agent-steps');
  });

  s.step('signs out, and after a restart signs in again', async () => {
    await s.app.click('button[aria-label="Se déconnecter"]');
    await s.app.waitForText(READY);
    assert.equal(await s.app.textOf('.tabs .on'), 'Connexion');
    await s.app.close();
    const before = s.sandbox.commands().length;
    s.app = await App.launch(s.sandbox, { name: `${SCREENS}-restart` });
    await s.app.waitForText(READY);
    assert.equal(await s.app.textOf('.tabs .on'), 'Connexion');
    // The engine kept running and the model is there: no installation, no start, no download.
    assert.deepEqual(s.sandbox.commands().slice(before), ['hw_info', 'setup_status', 'setup_status']);
    await s.app.type('input[autocomplete="username"]', NAME);
    await s.app.type('input[type="password"]', PASSWORD);
    await s.app.screenshot('sign-in');
    await s.app.click('.auth-submit');
    // The newest conversation opens: the agent's.
    await s.app.waitForText(AGENT_REPLY);
    assert.equal(await s.app.textOf('.account-name'), NAME);
  });

  s.step('finds the whole history: replies, attachments and agent steps', async () => {
    assert.deepEqual(
      await s.app.execute(() => [...document.querySelectorAll('.conv-title')].map((b) => b.textContent)),
      [AGENT_ASK, PICTURE_QUESTION, QUESTION],
    );
    assert.equal(await s.app.textOf('.top-title'), AGENT_ASK);
    assert.deepEqual(
      (await steps(s.app)).map((step) => [step.cls, step.label]),
      [
        ['step ok', 'Écrire notes/bienvenue.txt'],
        ['step ok', `$ ${LISTING}`],
      ],
    );
    await s.app.screenshot('history-agent');

    await openConversation(s.app, PICTURE_QUESTION);
    await s.app.waitForText(PICTURE_REPLY);
    await waitFor(async () => (await sentAttachments(s.app))[0]?.src === 'blob:', {
      what: 'the small copy of the sent picture',
    });
    assert.deepEqual(await sentAttachments(s.app), [{ kind: 'image', name: 'symbole.png', src: 'blob:' }]);
    await s.app.screenshot('history-picture');

    await openConversation(s.app, QUESTION);
    await s.app.waitForText('Tenez bon !');
    assert.deepEqual(await sentAttachments(s.app), [{ kind: 'text', name: 'revisions.txt', src: null }]);
    assert.equal(await s.app.textOf('.table-wrap tbody tr:last-child td:last-child'), 'Anglais');
    await s.app.screenshot('history-markdown');
  });
});
