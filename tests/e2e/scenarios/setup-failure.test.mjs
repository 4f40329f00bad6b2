// A setup that cannot finish on this machine, against the real app: the engine's download fails (a 404 from
// the mirror), the card shows an error state with its details, "Réessayer" visibly tries again, and another
// machine's engine saved from the card carries the start on to the account screen without a restart.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { App } from '../lib/app.mjs';
import { DownloadServer } from '../lib/downloads.mjs';
import { startEngineAt } from '../lib/engineAt.mjs';
import { scenario } from '../lib/scenario.mjs';
import { freePort, waitFor } from '../lib/sandbox.mjs';

const MODEL = 'qwen3:4b-instruct';
const READY = 'Votre IA. Votre machine. Votre contrôle.';
const WATCH = ['.auth-sub', '.auth-note', '.auth-err'];
const FAILED = 'La préparation de votre assistant s’est arrêtée.';
const OTHER_ENGINE = 'Utiliser un moteur sur un autre ordinateur…';

const barWidth = (app) => app.execute(() => document.querySelector('.bar > *')?.style.width ?? null);

for (const theme of ['light', 'dark']) {
  scenario(`engine download failure, another engine, ${theme} theme`, (s) => {
    const otherHost = '127.0.0.2';
    let downloads;
    let otherAddress;
    s.setup(async () => {
      downloads = await DownloadServer.start();
      s.cleanup(() => downloads.close());
      downloads.refuseWith = 404;
      otherAddress = `${otherHost}:${await freePort()}`;
      await startEngineAt(s.sandbox, otherAddress, { models: [MODEL] });
      // This machine's engine would listen at the sandbox's own port: nothing is installed there.
      mkdirSync(join(s.sandbox.configHome, 'zumli-ai'), { recursive: true });
      writeFileSync(
        join(s.sandbox.configHome, 'zumli-ai', 'settings.json'),
        JSON.stringify({ engine_address: s.sandbox.engineHost }),
      );
      s.app = await App.launch(s.sandbox, {
        name: `engine-download-failure-${theme}`,
        localStorage: { 'kolta.theme': theme, 'zumli.model': MODEL },
        env: { OLLAMA_HOST: '', ZUMLI_TEST_REMOTE_HOSTS: otherHost, ZUMLI_DOWNLOAD_BASE: downloads.base },
        watch: WATCH,
      });
    });

    s.step('the card is in its error state with the details and a way to another engine', async () => {
      await s.app.waitForSelector('.auth-err');
      assert.match(await s.app.textOf('.auth-err'), /404/);
      assert.equal(await s.app.textOf('.auth-sub'), FAILED);
      assert.equal(await barWidth(s.app), null);
      assert.equal(await s.app.textOf('.auth-link'), OTHER_ENGINE);
      await s.app.click('.error-details summary');
      // « Détails » adds where it stopped and the engine's address, not the sentence above again.
      const details = await s.app.textOf('.error-details pre');
      assert.match(details, /^Étape\u202f: Installation du moteur IA/);
      assert.match(details, /Moteur IA\u202f: http:\/\/127\.0\.0\.1:\d+/);
      assert.ok(!details.includes('404'), details);
      await s.app.screenshot(`engine-download-failure-${theme}`);
    });

    s.step('"Réessayer" tries again visibly and fails the same way', async () => {
      const installs = s.sandbox.commands().filter((name) => name === 'install_engine').length;
      await s.app.click('.auth-submit');
      await s.app.waitForText(/Essai n° 2, à /);
      const now = () => s.sandbox.commands().filter((name) => name === 'install_engine').length;
      await waitFor(() => now() === installs + 1, { what: 'a second install_engine' });
      // The attempt's own line says it was tried again, even when the new failure comes too fast to see;
      // the command is seen before its answer reaches the page, so the card's header is waited for.
      await waitFor(async () => (await s.app.textOf('.auth-sub')) === FAILED, { what: 'the error state again' });
    });

    s.step('another machine saved in Paramètres carries the start on to the account screen', async () => {
      await s.app.click('.auth-link');
      await s.app.waitForText('Données de ZUMLI AI');
      // The panel opens on the other machine's choice with its address field focused.
      await waitFor(
        () =>
          s.app.execute(
            () =>
              document.querySelectorAll('input[name="engine-place"]')[1]?.checked === true &&
              document.activeElement?.matches('.settings input[type="text"]') === true,
          ),
        { what: 'the address field, focused' },
      );
      await s.app.screenshot(`engine-download-failure-remote-choice-${theme}`);
      await s.app.type('.settings input[type="text"]', otherAddress);
      await s.app.click('button=Tester');
      await s.app.waitForText('Moteur joignable — 1 modèle');
      await s.app.screenshot(`engine-download-failure-settings-${theme}`);
      await s.app.click('button=Enregistrer');
      await s.app.waitForText(READY);
      await s.app.screenshot(`engine-download-failure-account-${theme}`);
      const saved = JSON.parse(readFileSync(join(s.sandbox.configHome, 'zumli-ai', 'settings.json'), 'utf8'));
      assert.equal(saved.engine_address, otherAddress);
    });
  });
}

