// An accessibility audit (axe-core) of every screen in the real web view, in the light and the dark theme, at
// the usual window size and at a small one: setup in progress and failed, both account tabs (one with an
// error), the welcome view, a rich reply, files waiting with a refusal, a reply error, the closed sidebar, the
// delete dialog, the settings panel, the model picker and its download question, agent mode's approval dialog
// and its steps. Any serious or critical violation fails.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { audit, blocking } from '../lib/axe.mjs';
import { App } from '../lib/app.mjs';
import { send } from '../lib/chat.mjs';
import { scenario } from '../lib/scenario.mjs';

const MODEL = 'qwen3:4b-instruct';
const NAME = 'Ama Audit';
const PASSWORD = 'mot de passe audit';
const LARGE = [1280, 820];
const SMALL = [900, 600];
const REPLY = [
  '## Plan',
  '',
  '> Un conseil : **une** chose à la fois.',
  '',
  '- [x] Relire le cours',
  '- [ ] Faire les exercices',
  '',
  '| Jour | Sujet | Durée | Remarques longues pour élargir le tableau au-delà de la colonne de lecture |',
  '| --- | --- | --- | --- |',
  '| 1 | Algèbre | 2 h | une remarque longue qui ne tient pas sur une ligne étroite sans défilement |',
  '',
  '```python',
  `print("${'une ligne de code bien trop longue pour la largeur du fil '.repeat(3)}")`,
  '```',
  '',
  'Voir [la documentation](https://exemple.org) et `npm test`[^1].',
  '',
  '[^1]: Une note.',
].join('\n');

const call = (name, args) => ({ function: { name, arguments: args } });

for (const theme of ['light', 'dark']) {
  scenario(`accessibility audit, ${theme} theme`, (s) => {
    /** Audits the screen at the current size, saves its screenshot, and fails on serious or critical findings. */
    const check = async (label) => {
      const violations = await audit(s.app);
      await s.app.screenshot(`${theme}-${label}`);
      const found = blocking(violations);
      assert.deepEqual(
        found,
        [],
        `${label}: ${found.length} serious or critical violations\n${found.join('\n')}`,
      );
    };
    const resize = ([width, height]) => s.app.browser.setWindowSize(width, height);
    /** Audits the screen at both sizes, the large one last. */
    const checkBothSizes = async (label) => {
      await resize(SMALL);
      await check(`${label}-small`);
      await resize(LARGE);
      await check(label);
    };

    s.step('setup screen, while the model downloads and after its download failed', async () => {
      s.sandbox.installEngine();
      s.sandbox.writeScenario({
        models: [],
        pull: [
          {
            total: 1000,
            steps: 10,
            chunk_delay_ms: 1500,
            error_after: 6,
            error: 'pull model manifest: file does not exist',
          },
          { total: 1000, steps: 2 },
        ],
      });
      await s.sandbox.startEngine();
      s.app = await App.launch(s.sandbox, {
        name: `accessibility-${theme}`,
        localStorage: { 'zumli.model': MODEL, 'kolta.theme': theme },
      });
      await resize(LARGE);
      await s.app.waitForText('0 %');
      assert.equal(await s.app.execute(() => document.documentElement.dataset.theme), theme);
      await check('setup-progress');
      // The audit itself sees faults: a pale line of text added to the page is reported.
      await s.app.execute(() => {
        const probe = document.createElement('p');
        probe.id = 'e2e-contrast-probe';
        probe.textContent = 'Texte trop pâle';
        probe.style.cssText = 'color:#999;background:#fff;position:fixed;bottom:0;left:0;margin:0';
        document.querySelector('main').append(probe);
      });
      const probed = blocking(await audit(s.app));
      await s.app.execute(() => document.getElementById('e2e-contrast-probe').remove());
      assert.ok(
        probed.some((line) => line.includes('color-contrast') && line.includes('#e2e-contrast-probe')),
        probed.join('\n'),
      );
      await s.app.waitForText('Réessayer');
      await checkBothSizes('setup-error');
    });

    s.step('account screen: sign-up with its rules, sign-in with an error', async () => {
      await s.app.click('button=Réessayer');
      await s.app.waitForText('Votre IA. Votre machine. Votre contrôle.');
      await checkBothSizes('account-signup');
      await s.app.click('button=Connexion');
      await s.app.type('#account-name', 'Personne');
      await s.app.type('#account-password', 'inconnu');
      await s.app.browser.keys('Enter');
      await s.app.waitForText('Nom ou mot de passe incorrect.');
      await check('account-login-error');
    });

    s.step('main screen: welcome view, rich reply, files with a refusal, reply error', async () => {
      await s.app.click('button=Créer un compte');
      await s.app.type('#account-name', NAME);
      await s.app.type('#account-password', PASSWORD);
      await s.app.type('#account-confirmation', PASSWORD);
      await s.app.browser.keys('Enter');
      await s.app.waitForText(`Bonjour ${NAME}`);
      await checkBothSizes('welcome');

      s.sandbox.writeScenario({ models: [MODEL], chat: [{ reply: REPLY, fragment_chars: 40 }] });
      await send(s.app, 'Un plan de révision ?');
      await s.app.waitForText('Une note.');
      await s.app.waitForSelector('.row-ai .actions');
      await checkBothSizes('reply');

      await s.app.execute(() => {
        const transfer = new DataTransfer();
        transfer.items.add(new File(['# Notes'], 'notes-de-cours.md', { type: 'text/markdown' }));
        transfer.items.add(new File(['z'], 'archive.zip', { type: 'application/zip' }));
        const app = document.querySelector('.app');
        app.dispatchEvent(
          new DragEvent('dragover', { dataTransfer: transfer, bubbles: true, cancelable: true }),
        );
        app.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
      });
      await s.app.waitForText('archive.zip');
      await s.app.waitForSelector('.att-row.pending');
      await check('files-waiting');
      await s.app.click('button[aria-label="Retirer notes-de-cours.md"]');

      s.sandbox.writeScenario({ models: [MODEL], chat: [{ status: 500, error: 'panne simulée' }] });
      await send(s.app, 'Encore');
      await s.app.waitForText('⚠️ Erreur');
      await check('reply-error');
    });

    s.step('closed sidebar and the delete dialog', async () => {
      await s.app.click('button[aria-label="Barre latérale"]');
      await check('sidebar-closed');
      await s.app.click('button[aria-label="Barre latérale"]');
      await (await s.app.browser.$('.conv.active')).moveTo();
      await s.app.click('.conv.active .conv-del[aria-label="Supprimer"]');
      await s.app.waitForSelector('.modal[role="alertdialog"]');
      await checkBothSizes('delete-dialog');
      await s.app.browser.keys('Escape');
    });

    s.step('settings panel, model picker and its download question', async () => {
      await s.app.click('button[aria-label="Paramètres"]');
      await s.app.waitForText('Données de ZUMLI AI');
      // The sandbox's OLLAMA_HOST fixes the address: the panel shows it locked, with the note saying why.
      await s.app.waitForText('OLLAMA_HOST');
      await checkBothSizes('settings-panel');
      await s.app.browser.keys('Escape');
      await s.app.click('.model-chip');
      await s.app.waitForSelector('.model-menu [role="menuitemradio"]');
      await checkBothSizes('model-picker');
      await s.app.click('.model-menu .model-item:last-child');
      await s.app.waitForSelector('.modal[role="alertdialog"]');
      await checkBothSizes('model-download-question');
      await s.app.browser.keys('Escape');
    });

    s.step('agent mode: approval dialog, steps done, refused and failed', async () => {
      const work = join(s.sandbox.root, 'projet');
      mkdirSync(work);
      // Agent mode is read when the main screen opens: sign out, store the folder, sign in again.
      await s.app.click('button[aria-label="Se déconnecter"]');
      await s.app.execute((root) => localStorage.setItem('kolta.root', root), work);
      await s.app.type('#account-name', NAME);
      await s.app.type('#account-password', PASSWORD);
      await s.app.browser.keys('Enter');
      await s.app.waitForText('Validation');

      s.sandbox.writeScenario({
        models: [MODEL],
        chat: [
          {
            tool_calls: [
              call('write_file', { path: 'notes/bonjour.txt', content: 'Bonjour le monde' }),
              call('delete_path', { path: 'notes' }),
              call('read_file', { path: '../ailleurs.txt' }),
            ],
          },
          { reply: 'Terminé.' },
        ],
      });
      await send(s.app, 'Prépare le dossier');
      await s.app.waitForSelector('.modal.wide[role="alertdialog"]');
      await checkBothSizes('approval-dialog');
      await s.app.click('button=Autoriser');
      await s.app.waitForText('Supprimer définitivement');
      await s.app.click('button=Refuser');
      await s.app.waitForText('Terminé.');
      for (const summary of await s.app.browser.$$('.steps > details > summary')) await summary.click();
      await checkBothSizes('steps');
    });
  });
}
