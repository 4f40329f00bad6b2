// Agent mode in the real app with the fake engine calling tools: a write approved in Validation mode, a
// deletion refused, a harmless command run in Auto mode without a question, a risky one that asks, and an
// attempt to leave the work folder stopped by the core.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { App } from '../lib/app.mjs';
import { waitFor } from '../lib/sandbox.mjs';
import { scenario } from '../lib/scenario.mjs';

const MODEL = 'qwen3:4b-instruct';
const NAME = 'Kofi Agent';
const PASSWORD = 'mot de passe agent';
const DIALOG = '.modal.wide[role="alertdialog"]';

const call = (name, args) => ({ function: { name, arguments: args } });

/** The engine answers the next turn with these tool calls, then with `reply`. */
function script(s, calls, reply) {
  s.sandbox.writeScenario({ models: [MODEL], chat: [{ tool_calls: calls }, { reply }] });
}

async function send(app, text) {
  await app.type('textarea', text);
  await app.browser.keys('Enter');
}

/** The steps of the last reply: [{cls, label, out}]. */
function lastSteps(app) {
  return app.execute(() => {
    const rows = document.querySelectorAll('.row-ai');
    const last = rows[rows.length - 1];
    return [...(last?.querySelectorAll('.steps > details') ?? [])].map((d) => ({
      cls: d.className,
      label: d.querySelector('.step-label').textContent,
      out: d.querySelector('pre')?.textContent ?? null,
    }));
  });
}

/** Colour and opacity of the status dot of the last step shown, once the page's animations have ended. */
async function lastDot(app) {
  await app.settled();
  return app.execute(() => {
    const dots = document.querySelectorAll('.step-dot');
    const style = getComputedStyle(dots[dots.length - 1]);
    return [style.backgroundColor, style.opacity];
  });
}

/** The messages of the chat requests the engine received, from the `skip`-th on. */
function chatRequests(s, skip = 0) {
  return s.sandbox
    .engineRequests()
    .filter((r) => r.path === '/api/chat')
    .slice(skip)
    .map((r) => JSON.parse(r.body));
}

/** Opens the last step shown, as a user clicking its summary line. */
async function openLastStep(app) {
  const summaries = await app.browser.$$('.steps > details > summary');
  await summaries[summaries.length - 1].click();
}

async function dialogOpen(app, title) {
  await app.waitForSelector(DIALOG);
  assert.equal(await app.textOf(`${DIALOG} h2`), title);
  return app.textOf(`${DIALOG} .ask-pre`);
}

async function dialogGone(app) {
  await waitFor(async () => (await app.textOf(DIALOG)) === null, { what: 'the approval dialog to close' });
}

scenario('agent mode', (s) => {
  let work;
  let seenRequests = 0;
  const newRequests = () => {
    const fresh = chatRequests(s, seenRequests);
    seenRequests += fresh.length;
    return fresh;
  };

  s.step('starts with a stored work folder in Validation mode', async () => {
    work = join(s.sandbox.root, 'projet');
    mkdirSync(work);
    writeFileSync(join(s.sandbox.root, 'secret.txt'), 'CONTENU SECRET 42');
    s.sandbox.installEngine();
    s.sandbox.writeScenario({ models: [MODEL] });
    await s.sandbox.startEngine();
    s.app = await App.launch(s.sandbox, {
      name: 'agent',
      localStorage: { 'zumli.model': MODEL, 'kolta.root': work },
    });
    await s.app.type('input[autocomplete="username"]', NAME);
    const [password, confirmation] = await s.app.browser.$$('input[type="password"]');
    await password.setValue(PASSWORD);
    await confirmation.setValue(PASSWORD);
    await s.app.click('.auth-submit');
    await s.app.waitForText(`Bonjour ${NAME}`);
    assert.equal(await s.app.textOf('.chip.ws.on'), 'projet');
    await s.app.waitForText('Validation');
  });

  s.step('asks before writing a file, shows the preview, and writes it once allowed', async () => {
    script(s, [call('write_file', { path: 'notes/bonjour.txt', content: 'Bonjour le monde' })], 'Fichier écrit.');
    await send(s.app, 'Écris un fichier de bienvenue');
    const preview = await dialogOpen(s.app, 'Écrire ce fichier\u202f?');
    assert.equal(preview, 'notes/bonjour.txt\n\nBonjour le monde');
    assert.equal(await s.app.execute(() => document.activeElement?.textContent), 'Refuser');
    const waiting = await lastSteps(s.app);
    assert.deepEqual(waiting.map((step) => step.cls), ['step wait']);
    await s.app.screenshot('approval-dialog');

    await s.app.click('button=Autoriser');
    await s.app.waitForText('Fichier écrit.');
    await dialogGone(s.app);
    assert.equal(readFileSync(join(work, 'notes', 'bonjour.txt'), 'utf8'), 'Bonjour le monde');
    assert.deepEqual(await lastSteps(s.app), [
      { cls: 'step ok', label: 'Écrire notes/bonjour.txt', out: 'OK : notes/bonjour.txt écrit (16 caractères).' },
    ]);

    const [first, second] = newRequests();
    assert.equal(first.stream, true);
    assert.deepEqual(
      first.tools.map((t) => t.function.name),
      ['list_dir', 'read_file', 'write_file', 'edit_file', 'make_dir', 'delete_path', 'run_command'],
    );
    assert.equal(first.messages[0].role, 'system');
    assert.ok(first.messages[0].content.includes(`dans le dossier : ${work}\nSystème : Linux/macOS (sh).`));
    assert.deepEqual(second.messages.at(-1), {
      role: 'tool',
      tool_name: 'write_file',
      content: 'OK : notes/bonjour.txt écrit (16 caractères).',
    });

    // A finished step's dot is steady: the blink of its waiting time is gone.
    assert.deepEqual(await lastDot(s.app), ['rgb(12, 12, 12)', '1']);
    await openLastStep(s.app);
    await s.app.screenshot('reply-with-steps');
  });

  s.step('refuses a deletion: the file stays and the model is told', async () => {
    script(s, [call('delete_path', { path: 'notes/bonjour.txt' })], 'Très bien, je le garde.');
    await send(s.app, 'Supprime ce fichier');
    assert.equal(await dialogOpen(s.app, 'Supprimer définitivement\u202f?'), 'notes/bonjour.txt');
    await s.app.click('button=Refuser');
    await s.app.waitForText('Très bien, je le garde.');
    assert.ok(existsSync(join(work, 'notes', 'bonjour.txt')));
    const [step] = await lastSteps(s.app);
    assert.equal(step.cls, 'step denied');
    assert.deepEqual(await lastDot(s.app), ['rgb(192, 57, 43)', '1']);
    // The user reads a short refusal; the model is told what to do next.
    assert.equal(step.out, 'Refusé par vous');
    const refusal = "L'utilisateur a refusé cette action. Propose une alternative ou demande-lui ce qu'il souhaite.";
    assert.equal(newRequests()[1].messages.at(-1).content, refusal);
  });

  s.step('in Auto mode runs a harmless command without a question', async () => {
    await s.app.click('button=Validation');
    await s.app.waitForText('Auto');
    assert.equal(await s.app.execute(() => localStorage.getItem('kolta.auto')), '1');
    script(s, [call('run_command', { command: 'echo salut > sortie.txt', timeout_seconds: 1000 })], 'Commande faite.');
    await send(s.app, 'Lance la commande');
    // The loop would wait for an answer if it asked: the reply arriving proves it did not.
    await s.app.waitForText('Commande faite.');
    assert.equal(readFileSync(join(work, 'sortie.txt'), 'utf8'), 'salut\n');
    const [step] = await lastSteps(s.app);
    assert.equal(step.cls, 'step ok');
    assert.equal(step.label, '$ echo salut > sortie.txt');
    assert.equal(step.out, 'code de sortie : 0\n--- stdout ---\n(vide)\n--- stderr ---\n(vide)');
    newRequests();
  });

  s.step('in Auto mode still asks before a risky command', async () => {
    script(s, [call('run_command', { command: 'rm -rf notes' })], 'Dossier supprimé.');
    await send(s.app, 'Nettoie');
    assert.equal(await dialogOpen(s.app, 'Exécuter cette commande\u202f?'), 'rm -rf notes');
    assert.ok(existsSync(join(work, 'notes')), 'the command ran before the answer');
    await s.app.click('button=Autoriser');
    await s.app.waitForText('Dossier supprimé.');
    assert.ok(!existsSync(join(work, 'notes')));
    newRequests();
  });

  s.step('shows an attempt to leave the work folder as an error step', async () => {
    script(s, [call('read_file', { path: '../secret.txt' })], 'Je ne peux pas lire ce fichier.');
    await send(s.app, 'Lis le fichier secret');
    await s.app.waitForText('Je ne peux pas lire ce fichier.');
    const [step] = await lastSteps(s.app);
    assert.equal(step.cls, 'step err');
    assert.equal(step.label, 'Lire ../secret.txt');
    assert.match(step.out, /^Erreur : \S/);
    assert.ok(!step.out.includes('CONTENU SECRET'), 'the file outside was read');
    const toolMessage = newRequests()[1].messages.at(-1);
    assert.equal(toolMessage.content, step.out);
    await openLastStep(s.app);
    await s.app.screenshot('error-step');
  });
});
