// Conversing in the real app against the fake engine: a streamed reply rendered as Markdown (table, code block
// with copy), regenerating after an engine error, files dropped on the window, a picture question answered by
// the vision model after its download, deleting with the dialog, Ctrl+K, and the dark theme kept across restarts.
import assert from 'node:assert/strict';
import { App } from '../lib/app.mjs';
import { chatRequests } from '../lib/chat.mjs';
import { waitFor } from '../lib/sandbox.mjs';
import { scenario } from '../lib/scenario.mjs';
import { signedInStorage } from '../lib/session.mjs';

const MODEL = 'qwen3:4b-instruct';
const VISION = 'qwen3-vl:4b';
/** The models the app asked the engine to download, in order. */
const pullRequests = (sandbox) =>
  sandbox
    .engineRequests()
    .filter((r) => r.path === '/api/pull')
    .map((r) => JSON.parse(r.body).model);
const USER = { id: '0b7c6d1e-2f3a-4b5c-8d9e-0f1a2b3c4d5e', name: 'Ama' };
const GREETING = `Bonjour ${USER.name}, comment puis-je vous aider\u202f?`;
const REPLY = [
  'Voici un **plan** :',
  '',
  '| Jour | Sujet |',
  '| --- | --- |',
  '| 1 | Algèbre |',
  '| 2 | Histoire |',
  '',
  '```python',
  'def revise(jour):',
  '    return jour + 1',
  '```',
  '',
  'Bon courage !',
].join('\n');

const signedIn = signedInStorage(USER, MODEL);

/** Drops pictures drawn in the page (of the given sizes) and plain files on the screen, as a file manager would. */
function dropFiles(app, pictures, files) {
  return app.browser.executeAsync(
    (pictures, files, done) => {
      (async () => {
        const transfer = new DataTransfer();
        for (const { name, width, height } of pictures) {
          const canvas = document.createElement('canvas');
          canvas.width = width;
          canvas.height = height;
          const context = canvas.getContext('2d');
          const gradient = context.createLinearGradient(0, 0, width, height);
          gradient.addColorStop(0, '#1f6f68');
          gradient.addColorStop(1, '#f4c542');
          context.fillStyle = gradient;
          context.fillRect(0, 0, width, height);
          const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
          transfer.items.add(new File([blob], name, { type: 'image/png' }));
        }
        for (const { name, text, type } of files) transfer.items.add(new File([text], name, { type }));
        const app = document.querySelector('.app');
        app.dispatchEvent(new DragEvent('dragover', { dataTransfer: transfer, bubbles: true, cancelable: true }));
        // The overlay comes with the page's next render, whose moment is the page's own: wait for it (at most
        // 10 s, then report what is shown).
        const shown = () => document.querySelector('.dropzone');
        await new Promise((resolve) => {
          if (shown()) return resolve();
          const observer = new MutationObserver(() => {
            if (!shown()) return;
            observer.disconnect();
            clearTimeout(timer);
            resolve();
          });
          const timer = setTimeout(() => {
            observer.disconnect();
            resolve();
          }, 10000);
          observer.observe(app, { childList: true, subtree: true });
        });
        const overlay = shown()?.textContent ?? null;
        app.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
        done(overlay);
      })().catch((error) => done(`failed: ${error}`));
    },
    pictures,
    files,
  );
}

/** Natural size and header of every picture waiting in the composer. */
function pendingPictures(app) {
  return app.browser.executeAsync((done) => {
    const images = [...document.querySelectorAll('.att-row.pending img')];
    Promise.all(
      images.map(
        (img) =>
          new Promise((resolve) => {
            const probe = new Image();
            probe.onload = () =>
              resolve({
                name: img.alt,
                width: probe.naturalWidth,
                height: probe.naturalHeight,
                header: img.src.slice(0, img.src.indexOf(',') + 1),
              });
            probe.src = img.src;
          }),
      ),
    ).then(done);
  });
}

async function hoverAndClick(app, rowSelector, buttonSelector) {
  const rows = await app.browser.$$(rowSelector);
  await rows[rows.length - 1].moveTo();
  await app.click(buttonSelector);
}

scenario('conversing with the model', (s) => {
  s.step('opens the main screen of a signed-in user', async () => {
    s.sandbox.installEngine();
    s.sandbox.writeScenario({
      models: [MODEL],
      chat: [{ reply: REPLY, fragment_chars: 3, chunk_delay_ms: 30 }],
    });
    await s.sandbox.startEngine();
    s.app = await App.launch(s.sandbox, {
      name: 'chat',
      localStorage: signedIn,
      watch: ['.thread', '.copy-btn'],
    });
    await s.app.waitForText(GREETING);
    await s.app.waitForText('Aucune conversation.');
    assert.equal(await s.app.textOf('.top-title'), 'Nouvelle conversation');
    await s.app.screenshot('light-welcome');
  });

  s.step('sends with Enter and renders the streamed reply as Markdown', async () => {
    await s.app.type('textarea', 'Fais-moi un plan de révision');
    await s.app.browser.keys('Enter');
    await s.app.waitForText('Bon courage !');
    await s.app.waitForSelector('.row-ai .actions');
    assert.equal(await s.app.textOf('.top-title'), 'Fais-moi un plan de révision');
    assert.equal(await s.app.textOf('.table-wrap tbody tr:last-child td:last-child'), 'Histoire');
    assert.equal(await s.app.textOf('.codeblock pre'), 'def revise(jour):\n    return jour + 1');
    assert.equal(await s.app.textOf('.codehead span'), 'python');
    await s.app.click('.copy-btn');
    // The label is shown for a moment only: the page's own record of it, however late it is read.
    await waitFor(
      async () => (await s.app.seen()).some((e) => e.selector === '.copy-btn' && e.text === ' Copié'),
      { what: 'the copy button to say « Copié »' },
    );
    await s.app.waitForText(/Copier$/m);
    const [request] = chatRequests(s.sandbox);
    assert.equal(request.model, MODEL);
    assert.equal(request.messages[0].role, 'system');
    assert.deepEqual(request.messages.slice(1), [{ role: 'user', content: 'Fais-moi un plan de révision' }]);
    // The reply streamed in: the thread showed partial replies before the whole one.
    const partial = (await s.app.seen()).filter((e) => e.text.includes('Voici un') && !e.text.includes('Bon courage'));
    assert.ok(partial.length > 2, `only ${partial.length} partial states seen`);
    await s.app.screenshot('light-conversation');
  });

  s.step('shows an engine error in the reply and regenerates it', async () => {
    s.sandbox.writeScenario({ models: [MODEL], chat: [{ status: 500, error: 'le moteur a planté' }] });
    await s.app.type('textarea', 'Et demain ?');
    await s.app.browser.keys('Enter');
    await s.app.waitForText('⚠️ Erreur\u202f: ');
    const failed = await s.app.execute(() => [...document.querySelectorAll('.row-ai')].at(-1).textContent);
    assert.match(failed, /^⚠️ Erreur\u202f: \S/);
    await s.app.screenshot('engine-error');
    s.sandbox.writeScenario({ models: [MODEL], chat: [{ reply: 'Demain : révision de l’algèbre.' }] });
    await hoverAndClick(s.app, '.row-ai', 'button[aria-label="Régénérer"]');
    await s.app.waitForText('Demain : révision de l’algèbre.');
    // (The thread only: the live region for assistive technologies keeps the last error it announced.)
    assert.ok(!(await s.app.textOf('.thread')).includes('⚠️ Erreur'));
    const requests = chatRequests(s.sandbox);
    assert.deepEqual(requests.at(-1).messages, requests.at(-2).messages);
    assert.equal(await s.app.execute(() => document.querySelectorAll('.row-user, .row-ai').length), 4);
  });

  s.step('follows a long streaming reply to its end, between the top bar and the composer', async () => {
    const paragraphs = Array.from(
      { length: 60 },
      (_, i) => `Paragraphe ${i + 1} d’une longue réponse, assez long pour occuper la largeur de la colonne.`,
    );
    const reply = `${paragraphs.join('\n\n')}\n\nFin de la réponse.`;
    s.sandbox.writeScenario({ models: [MODEL], chat: [{ reply, fragment_chars: 8, chunk_delay_ms: 5 }] });
    await s.app.type('textarea', 'Une longue réponse');
    await s.app.browser.keys('Enter');
    // Where the reply's end, the top bar and the composer are in the window.
    const layout = () =>
      s.app.execute(() => {
        const reply = [...document.querySelectorAll('.row-ai')].at(-1);
        const box = (selector) => document.querySelector(selector).getBoundingClientRect();
        return {
          paragraphs: reply.querySelectorAll('.md p').length,
          done: reply.querySelector('.actions') !== null,
          end: reply.querySelector('.md').getBoundingClientRect().bottom,
          top: box('.topbar'),
          composer: box('.composer-wrap'),
          scrollY: window.scrollY,
          atEnd: window.scrollY + window.innerHeight >= document.documentElement.scrollHeight - 1,
          height: window.innerHeight,
        };
      });
    const during = await waitFor(
      async () => {
        const now = await layout();
        return now.paragraphs >= 30 || now.done ? now : null;
      },
      { interval: 50, what: 'half of the reply' },
    );
    assert.ok(!during.done, 'the reply ended before it could be seen streaming');
    // The document scrolled; the top bar and the composer stayed at the window's edges, the end in between.
    assert.ok(during.scrollY > 0);
    assert.equal(during.top.top, 0);
    assert.equal(Math.round(during.composer.bottom), during.height);
    assert.ok(during.end <= during.composer.top + 1, `end ${during.end} under the composer ${during.composer.top}`);
    assert.ok(during.end > during.top.bottom);
    await waitFor(async () => (await layout()).done, { what: 'the reply to end' });
    // The last scroll to the end is smooth: it may take a few frames.
    const after = await waitFor(
      async () => {
        const now = await layout();
        return now.atEnd ? now : null;
      },
      { timeout: 5000, what: 'the finished reply to be shown to its end' },
    );
    assert.equal(after.paragraphs, 61);
    assert.ok(after.end <= after.composer.top + 1);
    await s.app.screenshot('long-reply-end');
  });

  s.step('takes dropped files: pictures resized to JPEG, texts read, others refused', async () => {
    const overlay = await dropFiles(
      s.app,
      [
        { name: 'photo.png', width: 4000, height: 3000 },
        { name: 'petite.png', width: 800, height: 600 },
      ],
      [
        { name: 'notes.md', text: '# Notes\nà réviser', type: '' },
        { name: 'archive.zip', text: 'PK', type: 'application/zip' },
      ],
    );
    assert.equal(overlay, ' Déposez vos fichiers ou images ici');
    await s.app.waitForText('Format non pris en charge\u202f: archive.zip');
    await s.app.waitForSelector('.att-row.pending .att.text');
    assert.equal(await s.app.execute(() => document.querySelector('.dropzone')), null);
    assert.deepEqual(await pendingPictures(s.app), [
      { name: 'photo.png', width: 1280, height: 960, header: 'data:image/jpeg;base64,' },
      { name: 'petite.png', width: 800, height: 600, header: 'data:image/jpeg;base64,' },
    ]);
    await s.app.screenshot('dropped-files');
  });

  s.step('asks before the vision model is downloaded, shows its percentages, then streams its answer', async () => {
    s.sandbox.writeScenario({
      models: [MODEL],
      pull: [{ total: 4000000, steps: 8, chunk_delay_ms: 120 }],
      chat: [{ model: VISION, reply: 'Un dégradé du vert au jaune.', fragment_chars: 2, chunk_delay_ms: 10 }],
    });
    await s.app.click('.new-btn');
    await s.app.waitForText(GREETING);
    // The pending files stay only until a new conversation: drop them again.
    await dropFiles(
      s.app,
      [{ name: 'photo.png', width: 4000, height: 3000 }],
      [{ name: 'notes.md', text: '# Notes', type: 'text/markdown' }],
    );
    await s.app.waitForSelector('.att-row.pending .att.text');
    await s.app.type('textarea', 'Que vois-tu ?');
    await s.app.browser.keys('Enter');
    await s.app.waitForText(
      /Le modèle de vision \(≈ [\d,]+\u00a0Go\) doit être téléchargé une seule fois\. Télécharger\u202f\?/,
    );
    assert.deepEqual(pullRequests(s.sandbox), []);
    await s.app.click('.modal-back [role="alertdialog"] button.primary');
    await s.app.waitForText('Un dégradé du vert au jaune.');
    const shown = (await s.app.seen()).map((e) => e.text);
    const percents = shown
      .map((t) => /Téléchargement du modèle de vision — (\d+) %/.exec(t)?.[1])
      .filter((p) => p !== undefined)
      .map(Number);
    assert.ok(percents.length >= 3, `percentages seen: ${percents}`);
    assert.deepEqual(
      [...percents].sort((a, b) => a - b),
      percents,
    );
    assert.ok(!(await s.app.bodyText()).includes('Téléchargement du modèle de vision'));
    assert.deepEqual(pullRequests(s.sandbox), [VISION]);
    const request = chatRequests(s.sandbox).at(-1);
    assert.equal(request.model, VISION);
    assert.equal(request.messages.at(-1).content, 'Que vois-tu ?\n\n[Fichier : notes.md]\n# Notes');
    assert.equal(request.messages.at(-1).images.length, 1);
    assert.match(request.messages.at(-1).images[0], /^\/9j\//); // JPEG data, without any data-URL header
    assert.equal(await s.app.textOf('.top-title'), 'Que vois-tu ?');
  });

  s.step('shows a sent picture as a small copy that opens at full size', async () => {
    const tile = '.row-user button[aria-label="Agrandir photo.png"]';
    const small = await waitFor(
      () =>
        s.app.execute((selector) => {
          const img = document.querySelector(`${selector} img`);
          return img?.src.startsWith('blob:') && img.complete && img.naturalWidth > 0
            ? { width: img.naturalWidth, height: img.naturalHeight }
            : null;
        }, tile),
      { what: 'the small copy of the sent picture' },
    );
    // The stored picture is 1280 × 960; the copy fills a 160-pixel-high tile at most at twice the density.
    assert.ok(small.height <= 320 && small.width <= 427, `copy of ${small.width} × ${small.height}`);
    await s.app.click(tile);
    const full = await waitFor(
      () =>
        s.app.execute(() => {
          const img = document.querySelector('.picture-view img');
          return img?.complete && img.naturalWidth > 0 ? img.naturalWidth : null;
        }),
      { what: 'the picture at full size' },
    );
    assert.equal(full, 1280);
    await s.app.browser.keys('Escape');
    await waitFor(async () => !(await s.app.execute(() => document.querySelector('.picture-view'))), {
      what: 'the full-size picture to close',
    });
    assert.equal(
      await s.app.execute(() => document.activeElement?.getAttribute('aria-label')),
      'Agrandir photo.png',
    );
  });

  s.step('deletes a conversation after confirming in the dialog', async () => {
    assert.equal(await s.app.execute(() => document.querySelectorAll('.conv').length), 2);
    await hoverAndClick(s.app, '.conv.active', '.conv.active .conv-del[aria-label="Supprimer"]');
    await s.app.waitForText('«\u202fQue vois-tu ?\u202f» sera définitivement supprimée. Cette action est irréversible.');
    await s.app.screenshot('delete-dialog');
    await s.app.click('button.btn.danger');
    await s.app.waitForText(GREETING);
    assert.equal(await s.app.textOf('.top-title'), 'Nouvelle conversation');
    assert.deepEqual(
      await s.app.execute(() => [...document.querySelectorAll('.conv-title')].map((b) => b.textContent)),
      ['Fais-moi un plan de révision'],
    );
  });

  s.step('starts a new conversation with Ctrl+K', async () => {
    await s.app.click('.conv-title');
    await s.app.waitForText('Bon courage !');
    await s.app.type('textarea', 'brouillon');
    await s.app.browser.keys(['Control', 'k']);
    await s.app.waitForText(GREETING);
    assert.equal(await s.app.execute(() => document.querySelector('textarea').value), '');
    assert.equal(await s.app.execute(() => document.activeElement.tagName), 'TEXTAREA');
  });

  s.step('switches to the dark theme and keeps it after a restart', async () => {
    await s.app.click('.conv-title');
    await s.app.waitForText('Bon courage !');
    await s.app.click('button[aria-label="Changer de thème"]');
    assert.equal(await s.app.execute(() => document.documentElement.dataset.theme), 'dark');
    assert.equal(await s.app.execute(() => localStorage.getItem('kolta.theme')), 'dark');
    await s.app.screenshot('dark-conversation');
    await s.app.close();
    s.app = await App.launch(s.sandbox, { name: 'chat-restart' });
    await s.app.waitForText('Bon courage !');
    assert.equal(await s.app.execute(() => document.documentElement.dataset.theme), 'dark');
    assert.equal(await s.app.textOf('.top-title'), 'Fais-moi un plan de révision');
    await s.app.screenshot('dark-after-restart');
  });
});
