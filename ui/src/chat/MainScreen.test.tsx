import { currentModel, DOWNLOADED_MODELS } from '../models/chosenModel';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { openAccountStore } from '../test/fixtures';
import { deferred, installFakeBridge, type FakeBridge, untilCancelled } from '../bridge/fakeBridge';
import { loadConversations, saveConversations } from '../store/conversationDb';
import type { ConversationRecord } from '../store/records';
import { Announcer } from '../theme/Announcer';
import { MainScreen } from './MainScreen';
import { approvalLevelLabel, AUTO_ACTION, AUTO_TITLE, autoConsequences } from './TopBar';
import { VISION_CANCELLED } from '../conversation/turn';
import { WHOLE_HOME_TITLE } from './useAgentSettings';

const USER = { id: 'u-1', name: 'ana' };
const LOCAL_SETTINGS = {
  engine_kind: 'ollama',
  openai_address: '',
  engine_address: '',
  address_in_use: 'http://localhost:11434',
  remote: false,
  host: 'localhost',
  from_environment: false,
  reply_in_progress: false,
  notice: '',
  folders: {
    data: '/home/ana/.local/share/zumli-ai',
    engine: '/home/ana/.local/share/zumli-ai/ollama',
    models: '/home/ana/.ollama/models',
  },
  command_readable: [],
  command_network: 'web',
};
/** This machine's engine, as the core describes it. */
const LOCAL_ENGINE = {
  kind: 'ollama',
  address: 'http://localhost:11434',
  remote: false,
  can: { install: true, download: true, embeddings: true, pictures: true },
};
const ENGINE_DOWN = 'Le moteur local ne répond pas.';

let bridge: FakeBridge;
beforeEach(async () => {
  await openAccountStore(USER.id);
  bridge = installFakeBridge()
    .reply('settings_get', LOCAL_SETTINGS)
    .reply('engine_describe', LOCAL_ENGINE)
    .reply('list_models', [{ name: 'qwen3:4b-instruct', size: 2_500_000_000 }]);
  document.documentElement.removeAttribute('data-theme');
});

/** What the screen asks the core in the background when it opens: the engine's settings, description and models. */
const BACKGROUND = new Set(['settings_get', 'engine_describe', 'list_models']);
const engineCalls = () => bridge.calls.filter((c) => !BACKGROUND.has(c.cmd));
const engineNames = () => engineCalls().map((c) => c.cmd);
afterEach(() => {
  bridge.uninstall();
  vi.unstubAllGlobals();
});

async function open(stored?: ConversationRecord[], onSignOut = () => {}) {
  if (stored) await saveConversations(USER.id, stored);
  const view = render(<MainScreen user={USER} onSignOut={onSignOut} />);
  // The history shows once the stored list has arrived: its rows, or the sentence saying there is none.
  await waitFor(() =>
    expect(document.querySelector('.conv-list > div')!.childElementCount).toBeGreaterThan(0),
  );
  return view;
}

const textarea = () => screen.getByPlaceholderText('Écrivez à ZUMLI…') as HTMLTextAreaElement;
const topTitle = () => document.querySelector('.top-title')!.textContent;
const streamReply = (...fragments: string[]) =>
  bridge.on('chat', (_, { channel }) => {
    for (const f of fragments) channel('onToken').send(f);
    return null;
  });

describe('storing', () => {
  it('stores the question the moment it is sent, before any reply', async () => {
    const held = deferred();
    bridge.on('chat', () => held.promise);
    await open();
    await userEvent.type(textarea(), 'Ma question{Enter}');
    await waitFor(async () =>
      expect((await loadConversations(USER.id))[0]?.msgs[0]).toEqual({
        role: 'user',
        content: 'Ma question',
      }),
    );
    held.resolve(null);
  });

  it('shows a lasting banner when the conversations cannot be stored, and Réessayer stores them', async () => {
    streamReply('Réponse.');
    await open();
    const realOpen = indexedDB.open.bind(indexedDB);
    const failing = vi.spyOn(indexedDB, 'open').mockImplementation(() => {
      throw new DOMException('Quota exceeded', 'QuotaExceededError');
    });
    await userEvent.type(textarea(), 'Perdue ?{Enter}');
    const banner = await screen.findByRole('alert');
    expect(banner.textContent).toContain(
      "Impossible d'enregistrer vos conversations : l'espace de stockage est plein. Vos dernières modifications ne sont pas sauvegardées.",
    );
    failing.mockImplementation(realOpen);
    await userEvent.click(within(banner).getByRole('button', { name: 'Réessayer' }));
    await waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
    const stored = await loadConversations(USER.id);
    expect(stored[0].msgs).toEqual([
      { role: 'user', content: 'Perdue ?' },
      { role: 'assistant', content: 'Réponse.', meta: { model: 'qwen2.5-coder:14b' } },
    ]);
  });
});

describe('sending', () => {
  it('sends with Enter, names the conversation and renders the streamed reply as Markdown', async () => {
    streamReply('| a | b |\n| - | - |\n| 1 | 2 |\n\n', '```sql\nSELECT 1;\n```');
    await open();
    expect(screen.getByText('Aucune conversation.')).toBeTruthy();
    expect(
      screen.getByRole('heading', { name: 'Bonjour ana, comment puis-je vous aider\u202f?' }),
    ).toBeTruthy();
    expect(document.activeElement).toBe(textarea());

    await userEvent.type(textarea(), '  Une question  {Enter}');
    await waitFor(() => expect(document.querySelector('.codeblock')).not.toBeNull());

    expect(textarea().value).toBe('');
    expect(document.querySelector('.bubble')!.textContent).toBe('Une question');
    expect(topTitle()).toBe('Une question');
    expect(document.querySelector('.conv.active .conv-title')!.textContent).toBe('Une question');
    expect(document.querySelector('.table-wrap td')!.textContent).toBe('1');
    expect(document.querySelector('.codehead span')!.textContent).toBe('sql');
    expect(screen.getByRole('button', { name: 'Régénérer' })).toBeTruthy();
    expect(engineCalls()[0].args.messages).toMatchObject([
      { role: 'system' },
      { role: 'user', content: 'Une question' },
    ]);
  });

  it('keeps Shift+Enter as a line break and ignores an empty draft', async () => {
    await open();
    await userEvent.type(textarea(), '   {Enter}');
    expect(engineCalls()).toHaveLength(0);
    expect((screen.getByRole('button', { name: 'Envoyer' }) as HTMLButtonElement).disabled).toBe(true);
    await userEvent.type(textarea(), 'a{Shift>}{Enter}{/Shift}b');
    expect(textarea().value).toBe('   a\nb');
    expect(engineCalls()).toHaveLength(0);
  });

  it('refuses to send while a reply is produced and shows the typing indicator', async () => {
    const held = deferred();
    bridge.on('chat', () => held.promise);
    await open();
    await userEvent.type(textarea(), 'Premier{Enter}');
    expect(await screen.findByLabelText('ZUMLI réfléchit')).toBeTruthy();
    await userEvent.type(textarea(), 'Second{Enter}');
    expect(textarea().value).toBe('Second');
    // While busy the send button is the stop button.
    expect(screen.queryByRole('button', { name: 'Envoyer' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Arrêter la réponse' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Régénérer' })).toBeNull();
    await act(async () => held.resolve(null));
    expect(engineNames()).toStrictEqual(['chat']);
  });

  it('sends a suggestion with the pending attachments', async () => {
    streamReply('ok');
    await open();
    fireEvent.paste(textarea(), {
      clipboardData: { files: [new File(['x'], 'a.txt', { type: 'text/plain' })] },
    });
    await screen.findByText('a.txt');
    fireEvent.click(screen.getByRole('button', { name: 'Crée un plan de révision sur 7 jours' }));
    await screen.findByText('ok');
    expect(engineCalls()[0].args.messages).toMatchObject([
      {},
      { role: 'user', content: 'Crée un plan de révision sur 7 jours\n\n[Fichier : a.txt]\nx' },
    ]);
    expect(document.querySelector('.att-row.pending')).toBeNull();
  });

  it('regenerates after an engine error with the same question', async () => {
    bridge.fail('chat', ENGINE_DOWN);
    await open();
    await userEvent.type(textarea(), 'Q{Enter}');
    await screen.findByText(`⚠️ Erreur : ${ENGINE_DOWN}`);
    streamReply('Réponse');
    fireEvent.click(screen.getByRole('button', { name: 'Régénérer' }));
    await screen.findByText('Réponse');
    expect(screen.queryByText(`⚠️ Erreur : ${ENGINE_DOWN}`)).toBeNull();
    expect(engineCalls()[1].args.messages).toStrictEqual(engineCalls()[0].args.messages);
    expect(document.querySelectorAll('.row-user, .row-ai')).toHaveLength(2);
  });
});

describe('the engine description', () => {
  it('says in the reply why none could be read, sends nothing, and asks again for the next reply', async () => {
    const UNREAD = 'Le cœur ne répond pas.';
    bridge.fail('engine_describe', UNREAD);
    await open();
    await userEvent.type(textarea(), 'Q{Enter}');
    await screen.findByText(`⚠️ Erreur : ${UNREAD}`);
    expect(engineNames()).not.toContain('chat');
    bridge.reply('engine_describe', LOCAL_ENGINE);
    streamReply('Réponse');
    fireEvent.click(screen.getByRole('button', { name: 'Régénérer' }));
    await screen.findByText('Réponse');
    expect(engineNames()).toContain('chat');
  });
});

describe('the vision model', () => {
  const pictureQuestion: ConversationRecord = {
    id: 'v',
    title: 'Photo',
    msgs: [
      {
        role: 'user',
        content: 'Que vois-tu ?',
        atts: [{ name: 'photo.jpg', kind: 'image', data: 'data:image/jpeg;base64,SlBFRw==', size: 4 }],
      },
      { role: 'assistant', content: 'ancienne réponse' },
    ],
    updated: 5,
  };

  it('asks in the reply, downloads with Annuler, and a cancelled download gives the composer back', async () => {
    bridge
      .reply('setup_status', { engine: 'ok', ollama_up: true, model_ready: false })
      .on('pull_model', (_args, { channel, signal }) => {
        channel('onProgress').send({
          status: 'pulling x',
          digest: 'x',
          total: 3_300_000_000,
          completed: 0,
        });
        return untilCancelled(signal);
      });
    await open([pictureQuestion]);
    fireEvent.click(screen.getByRole('button', { name: 'Régénérer' }));
    const question = await screen.findByRole('alertdialog');
    expect(question.textContent).toContain(
      'Le modèle de vision (≈ 3,3\u00a0Go) doit être téléchargé une seule fois. Télécharger\u202f?',
    );
    await userEvent.click(within(question).getByRole('button', { name: 'Télécharger' }));
    const download = await screen.findByRole('status', { name: 'Téléchargement du modèle de vision' });
    await userEvent.click(within(download).getByRole('button', { name: 'Annuler' }));

    await screen.findByText(VISION_CANCELLED, { normalizer: (text) => text });
    expect(bridge.cancelled).toStrictEqual(['pull_model']);
    expect(engineNames()).not.toContain('chat');
    expect(screen.queryByRole('status', { name: 'Téléchargement du modèle de vision' })).toBeNull();
    await waitFor(() => expect(document.activeElement).toBe(textarea()));
    expect(screen.getByRole('button', { name: 'Envoyer' })).toBeTruthy();
  });

  it('answers with an installed model that takes pictures, without asking to download', async () => {
    bridge
      .reply('list_models', [
        { name: 'qwen3:4b-instruct', size: 2_000_000_000, vision: false },
        { name: 'llava:7b', size: 4_700_000_000, vision: true },
      ])
      .on('chat', () => ({ eval_count: 3, eval_duration: 1_000_000_000 }));
    await open([pictureQuestion]);
    fireEvent.click(screen.getByRole('button', { name: 'Régénérer' }));
    await waitFor(() => expect(engineNames()).toContain('chat'));
    expect(engineCalls().find((c) => c.cmd === 'chat')?.args).toMatchObject({ model: 'llava:7b' });
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(engineNames()).not.toContain('pull_model');
  });

  it('sends it on a server to the model chosen for that server, with no vision model to fetch', async () => {
    localStorage.setItem('zumli.model@https://gpu.example.org/v1', 'qwen3-vl-32b');
    bridge
      .reply('engine_describe', {
        kind: 'openai',
        address: 'https://gpu.example.org/v1',
        remote: true,
        can: { install: false, download: false, embeddings: true, pictures: true },
      })
      .reply('list_models', [{ name: 'qwen3-vl-32b', size: 0 }])
      .on('chat', () => ({ eval_count: 3, eval_duration: 1_000_000_000 }));
    await open([pictureQuestion]);
    fireEvent.click(screen.getByRole('button', { name: 'Régénérer' }));
    await waitFor(() => expect(engineNames()).toContain('chat'));
    expect(engineCalls().find((c) => c.cmd === 'chat')?.args).toMatchObject({ model: 'qwen3-vl-32b' });
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(engineNames()).not.toContain('setup_status');
    expect(engineNames()).not.toContain('pull_model');
  });
});

describe('conversations', () => {
  const older = {
    id: 'a',
    title: 'Ancienne',
    msgs: [{ role: 'user' as const, content: 'vieux' }],
    updated: 10,
  };
  const newer = {
    id: 'b',
    title: 'Récente',
    msgs: [{ role: 'user' as const, content: 'neuf' }],
    updated: 20,
  };

  it('opens on the newest conversation with the history sorted by date', async () => {
    await open([older, newer]);
    await waitFor(() => expect(topTitle()).toBe('Récente'));
    expect([...document.querySelectorAll('.conv-title')].map((b) => b.textContent)).toStrictEqual([
      'Récente',
      'Ancienne',
    ]);
    fireEvent.click(screen.getByRole('button', { name: 'Ancienne' }));
    expect(document.querySelector('.bubble')!.textContent).toBe('vieux');
  });

  it('confirms deletion in a dialog that Escape and the backdrop cancel', async () => {
    await open([older, newer]);
    await waitFor(() => expect(topTitle()).toBe('Récente'));
    const deleteButton = () =>
      within(document.querySelector('.conv.active') as HTMLElement).getByLabelText('Supprimer');

    fireEvent.click(deleteButton());
    const dialog = screen.getByRole('alertdialog', { name: 'Supprimer cette discussion\u202f?' });
    expect(dialog.textContent).toContain(
      '«\u202fRécente\u202f» sera définitivement supprimée. Cette action est irréversible.',
    );
    expect(document.activeElement!.textContent).toBe('Annuler');
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('alertdialog')).toBeNull();

    fireEvent.click(deleteButton());
    fireEvent.click(screen.getByRole('alertdialog'));
    expect(screen.getByRole('alertdialog')).toBeTruthy();
    fireEvent.click(document.querySelector('.modal-back')!);
    expect(screen.queryByRole('alertdialog')).toBeNull();

    fireEvent.click(deleteButton());
    fireEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: 'Supprimer' }));
    expect(topTitle()).toBe('Nouvelle conversation');
    expect(document.querySelector('.empty')).not.toBeNull();
    expect([...document.querySelectorAll('.conv-title')].map((b) => b.textContent)).toStrictEqual([
      'Ancienne',
    ]);
  });

  it('starts a new conversation with Ctrl+K, even with Shift held', async () => {
    await open([newer]);
    await waitFor(() => expect(topTitle()).toBe('Récente'));
    await userEvent.type(textarea(), 'brouillon');
    fireEvent.paste(textarea(), {
      clipboardData: { files: [new File(['x'], 'a.txt', { type: 'text/plain' })] },
    });
    await screen.findByText('a.txt');
    textarea().blur();
    const event = new KeyboardEvent('keydown', { key: 'K', ctrlKey: true, shiftKey: true, cancelable: true });
    act(() => {
      window.dispatchEvent(event);
    });
    expect(event.defaultPrevented).toBe(true);
    expect(topTitle()).toBe('Nouvelle conversation');
    expect(textarea().value).toBe('');
    expect(screen.queryByText('a.txt')).toBeNull();
    expect(document.activeElement).toBe(textarea());
  });

  it('writes the latest list before signing out', async () => {
    const signedOut = vi.fn();
    streamReply('R');
    await open([], signedOut);
    await userEvent.type(textarea(), 'À garder{Enter}');
    await screen.findByText('R');
    fireEvent.click(screen.getByRole('button', { name: 'Se déconnecter' }));
    await waitFor(() => expect(signedOut).toHaveBeenCalled());
    const stored = await loadConversations(USER.id);
    expect(stored.map((c) => [c.title, c.msgs.map((m) => m.content)])).toStrictEqual([
      ['À garder', ['À garder', 'R']],
    ]);
  });
});

describe('files', () => {
  const dataTransfer = (files: File[]) => ({ types: ['Files'], files });

  it('shows the drop overlay while files are dragged and takes the dropped files', async () => {
    await open();
    const app = document.querySelector('.app')!;
    fireEvent.dragOver(app, { dataTransfer: dataTransfer([]) });
    expect(screen.getByText('Déposez vos fichiers ou images ici')).toBeTruthy();
    // Leaving an inner element is not leaving the screen.
    fireEvent.dragLeave(textarea(), { dataTransfer: dataTransfer([]) });
    expect(document.querySelector('.dropzone')).not.toBeNull();
    fireEvent.drop(app, {
      dataTransfer: dataTransfer([
        new File(['a'], 'notes.md', { type: '' }),
        new File(['z'], 'archive.zip', { type: 'application/zip' }),
      ]),
    });
    expect(document.querySelector('.dropzone')).toBeNull();
    // Text queries read every space as a plain one.
    expect(await screen.findByText('Format non pris en charge : archive.zip')).toBeTruthy();
    expect([...document.querySelectorAll('.att-row.pending .att')].map((t) => t.textContent)).toStrictEqual([
      'notes.md',
    ]);

    fireEvent.click(screen.getByRole('button', { name: 'Retirer notes.md' }));
    expect(document.querySelector('.att-row.pending')).toBeNull();
    fireEvent.dragOver(app, { dataTransfer: dataTransfer([]) });
    fireEvent.dragLeave(app, { dataTransfer: dataTransfer([]) });
    expect(document.querySelector('.dropzone')).toBeNull();
  });

  it('sends attachments alone with the default prompt, titled after the first file', async () => {
    streamReply('vu');
    await open();
    fireEvent.paste(textarea(), {
      clipboardData: { files: [new File(['contenu'], 'rapport.txt', { type: 'text/plain' })] },
    });
    await screen.findByText('rapport.txt');
    fireEvent.click(screen.getByRole('button', { name: 'Envoyer' }));
    await screen.findByText('vu');
    expect(document.querySelector('.bubble')!.textContent).toBe('Analyse ce(s) fichier(s).');
    expect(document.querySelector('.row-user .att.text')!.textContent).toBe('rapport.txt');
    expect(topTitle()).toBe('rapport.txt');
  });
});

describe('engine and model', () => {
  it('says where the engine is, which model answered and how fast, and opens the settings', async () => {
    localStorage.setItem('zumli.model', 'qwen3:4b-instruct');
    bridge
      .reply('settings_get', { ...LOCAL_SETTINGS, remote: true, host: '192.168.1.20' })
      .on('chat', (_, { channel }) => {
        channel('onToken').send('Bonjour.');
        return { load_duration: 0, prompt_eval_duration: 250_000_000, eval_count: 40, eval_duration: 1e9 };
      });
    await open([
      {
        id: 'old',
        title: 'Ancienne',
        msgs: [
          { role: 'user', content: 'Q' },
          { role: 'assistant', content: 'Réponse d’avant.' },
        ],
        updated: 1,
      },
    ]);
    await waitFor(() =>
      expect(document.querySelector('.status')!.textContent).toBe(
        'Moteur distant · 192.168.1.20 · non chiffré',
      ),
    );
    expect(screen.getByRole('button', { name: 'Modèle\u202f: qwen3:4b-instruct' })).toBeTruthy();
    // An old reply kept without figures shows none.
    expect(document.querySelector('.reply-stats')).toBeNull();

    await userEvent.type(textarea(), 'Salut{Enter}');
    await waitFor(() => expect(document.querySelector('.reply-stats')).not.toBeNull());
    expect(document.querySelector('.reply-stats')!.textContent).toBe(
      'qwen3:4b-instruct · 40\u00a0jetons/s · 1er jeton en 250\u00a0ms',
    );
    await waitFor(async () =>
      expect((await loadConversations(USER.id))[0].msgs.at(-1)!.meta).toStrictEqual({
        model: 'qwen3:4b-instruct',
        tokensPerSecond: 40,
        firstTokenMs: 250,
      }),
    );

    await userEvent.click(screen.getByRole('button', { name: 'Paramètres' }));
    expect(screen.getByRole('dialog', { name: 'Paramètres' })).toBeTruthy();
  }, 20_000);
});

describe('settings', () => {
  it('follows a dark system preference at first and then keeps the stored theme', async () => {
    vi.stubGlobal('matchMedia', (query: string) => ({ matches: query === '(prefers-color-scheme: dark)' }));
    const first = await open();
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    expect(localStorage.getItem('kolta.theme')).toBe('dark');
    fireEvent.click(screen.getByRole('button', { name: 'Changer de thème' }));
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
    expect(localStorage.getItem('kolta.theme')).toBe('light');
    first.unmount();
    await open();
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
  });

  it('chooses a work folder, switches the mode and turns agent mode off', async () => {
    bridge
      .reply('plugin:dialog|open', '/home/ana/Projets/site/')
      .reply('work_folder_check', { warning: null });
    await open();
    const chip = screen.getByRole('button', { name: 'Dossier de travail' });
    expect(chip.title).toBe('Choisir un dossier de travail pour activer le mode agent');
    fireEvent.click(chip);
    await waitFor(() => expect(chip.textContent).toBe('site'));
    expect(chip.className).toBe('chip ws on');
    expect(chip.title).toBe('/home/ana/Projets/site/');
    expect(localStorage.getItem('kolta.root')).toBe('/home/ana/Projets/site/');
    expect(engineCalls().map((c) => [c.cmd, c.args])).toStrictEqual([
      [
        'plugin:dialog|open',
        { options: { directory: true, multiple: false, title: 'Choisir le dossier de travail de ZUMLI AI' } },
      ],
      ['work_folder_check', { root: '/home/ana/Projets/site/' }],
    ]);

    expect(localStorage.getItem('kolta.auto')).toBe('0');
    // Lowering the level asks first and says what changes; « Annuler » keeps Validation.
    const level = screen.getByRole('button', { name: approvalLevelLabel(false) });
    await userEvent.click(level);
    let question = await screen.findByRole('alertdialog', { name: AUTO_TITLE });
    expect(question.textContent).toContain(autoConsequences('site'));
    await userEvent.click(within(question).getByRole('button', { name: 'Annuler' }));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(localStorage.getItem('kolta.auto')).toBe('0');
    expect(document.activeElement).toBe(level);
    await userEvent.click(level);
    question = await screen.findByRole('alertdialog', { name: AUTO_TITLE });
    await userEvent.click(within(question).getByRole('button', { name: AUTO_ACTION }));
    const autoLevel = screen.getByRole('button', { name: approvalLevelLabel(true) });
    expect(autoLevel.title).toBe(
      'Auto\u202f: seules les actions risquées demandent votre accord. Cliquer pour revenir en Validation',
    );
    expect(localStorage.getItem('kolta.auto')).toBe('1');
    // Raising it back needs no question.
    await userEvent.click(autoLevel);
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(localStorage.getItem('kolta.auto')).toBe('0');
    await userEvent.click(screen.getByRole('button', { name: approvalLevelLabel(false) }));
    await userEvent.click(
      within(await screen.findByRole('alertdialog', { name: AUTO_TITLE })).getByRole('button', {
        name: AUTO_ACTION,
      }),
    );
    expect(localStorage.getItem('kolta.auto')).toBe('1');

    bridge.reply('plugin:dialog|open', null);
    fireEvent.click(chip);
    // Cancelled: no check is asked, and the folder stays.
    await waitFor(() => expect(engineCalls()).toHaveLength(3));
    expect(engineNames()[2]).toBe('plugin:dialog|open');
    expect(chip.textContent).toBe('site');

    fireEvent.click(screen.getByRole('button', { name: 'Désactiver le mode agent' }));
    expect(localStorage.getItem('kolta.root')).toBeNull();
    expect(screen.queryByRole('button', { name: approvalLevelLabel(true) })).toBeNull();
    // Focus stays on the control that turns agent mode on again, not at the top of the page.
    expect(document.activeElement).toBe(chip);
  });

  it('asks before the whole home folder is kept, and keeps the folder when the core refuses one', async () => {
    localStorage.setItem('kolta.root', '/home/ana/site/');
    const WHOLE_HOME = 'Tout votre dossier personnel sera modifiable par le modèle.';
    bridge.reply('plugin:dialog|open', '/home/ana/').reply('work_folder_check', { warning: WHOLE_HOME });
    await open();
    const chip = screen.getByRole('button', { name: /^Dossier de travail/ });
    fireEvent.click(chip);
    let question = await screen.findByRole('alertdialog', { name: WHOLE_HOME_TITLE });
    expect(question.textContent).toContain(WHOLE_HOME);
    await userEvent.click(within(question).getByRole('button', { name: 'Annuler' }));
    expect(localStorage.getItem('kolta.root')).toBe('/home/ana/site/');
    expect(chip.textContent).toBe('site');

    fireEvent.click(chip);
    question = await screen.findByRole('alertdialog', { name: WHOLE_HOME_TITLE });
    await userEvent.click(within(question).getByRole('button', { name: 'Utiliser ce dossier' }));
    await waitFor(() => expect(localStorage.getItem('kolta.root')).toBe('/home/ana/'));

    const REFUSED = 'Ce dossier contient les données de ZUMLI AI : /home/ana/.local/share/zumli-ai';
    bridge.reply('plugin:dialog|open', '/home/ana/.local/').fail('work_folder_check', REFUSED);
    fireEvent.click(chip);
    expect(await screen.findByText(REFUSED)).toBeTruthy();
    expect(localStorage.getItem('kolta.root')).toBe('/home/ana/');
  });
});

describe('agent mode', () => {
  it('asks through the approval dialog and shows the steps and the final text', async () => {
    localStorage.setItem('kolta.root', '/home/ana/site');
    let round = 0;
    bridge
      .on('chat_tools', () =>
        round++ === 0
          ? {
              role: 'assistant',
              content: '',
              tool_calls: [
                { function: { name: 'write_file', arguments: { path: 'a.txt', content: 'bonjour' } } },
              ],
            }
          : { role: 'assistant', content: 'Fichier créé.' },
      )
      .reply('fs_target', { root: '/home/ana/site', path: '/home/ana/site/a.txt', kind: 'missing', size: 0 })
      .reply('fs_write', null);
    await open();
    await userEvent.type(textarea(), 'Crée a.txt{Enter}');
    const dialog = await screen.findByRole('alertdialog', { name: 'Écrire ce fichier\u202f?' });
    await within(dialog).findByText('/home/ana/site/a.txt');
    expect(engineNames()).toStrictEqual(['chat_tools', 'fs_target']);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Autoriser' }));
    await screen.findByText('Fichier créé.');
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(document.activeElement).toBe(textarea());
    expect(engineNames()).toStrictEqual(['chat_tools', 'fs_target', 'fs_write', 'chat_tools']);
    expect(document.querySelector('.step.ok')!.textContent).toContain('Écrire a.txt');
  });
});

describe('stopping a reply', () => {
  /** A `chat` that streams `fragments`, then runs until the page cancels it. */
  const streamUntilCancelled = (...fragments: string[]) =>
    bridge.on('chat', (_, { channel, signal }) => {
      for (const f of fragments) channel('onToken').send(f);
      return untilCancelled(signal);
    });

  it('keeps the text, marks the reply, gives the composer back and sends the note to nobody', async () => {
    streamUntilCancelled('Début ', 'de réponse');
    await open();
    await userEvent.type(textarea(), 'Longue question{Enter}');
    await screen.findByText('Début de réponse');
    fireEvent.click(screen.getByRole('button', { name: 'Arrêter la réponse' }));
    expect(await screen.findByText('Réponse interrompue.')).toBeTruthy();
    expect(bridge.cancelled).toStrictEqual(['chat']);
    expect(screen.getByText('Début de réponse')).toBeTruthy();
    expect(document.querySelector('.row-ai')!.textContent).not.toContain('Erreur');
    expect(screen.queryByRole('button', { name: 'Arrêter la réponse' })).toBeNull();
    expect(document.activeElement).toBe(textarea());

    // The stopped reply is saved as it stands; the next turn sends its text without the note.
    await waitFor(async () =>
      expect((await loadConversations(USER.id))[0].msgs[1]).toMatchObject({
        role: 'assistant',
        content: 'Début de réponse',
        stopped: true,
        meta: { model: currentModel(DOWNLOADED_MODELS) },
      }),
    );
    // The stopped reply keeps its model tag under it.
    expect(document.querySelector('.row-ai .reply-stats')!.textContent).toContain(
      currentModel(DOWNLOADED_MODELS),
    );
    streamReply('Suite.');
    await userEvent.type(textarea(), 'Continue{Enter}');
    await screen.findByText('Suite.');
    expect(engineCalls()[1].args.messages).toStrictEqual([
      expect.objectContaining({ role: 'system' }),
      { role: 'user', content: 'Longue question' },
      { role: 'assistant', content: 'Début de réponse' },
      { role: 'user', content: 'Continue' },
    ]);
  });

  it('stops with Escape and regenerates a stopped reply', async () => {
    streamUntilCancelled();
    await open();
    await userEvent.type(textarea(), 'Question{Enter}');
    await screen.findByLabelText('ZUMLI réfléchit');
    await userEvent.keyboard('{Escape}');
    expect(await screen.findByText('Réponse interrompue.')).toBeTruthy();
    streamReply('Nouvelle réponse.');
    fireEvent.click(screen.getByRole('button', { name: 'Régénérer' }));
    await screen.findByText('Nouvelle réponse.');
    expect(screen.queryByText('Réponse interrompue.')).toBeNull();
    expect(engineNames()).toStrictEqual(['chat', 'chat']);
  });

  it('withdraws a pending approval in agent mode and calls the engine no more', async () => {
    localStorage.setItem('kolta.root', '/home/ana/site');
    bridge.on('chat_tools', (_, { channel }) => {
      channel('onToken').send('Je crée le fichier.');
      return {
        role: 'assistant',
        content: 'Je crée le fichier.',
        tool_calls: [{ function: { name: 'write_file', arguments: { path: 'a.txt', content: 'x' } } }],
      };
    });
    await open();
    await userEvent.type(textarea(), 'Crée a.txt{Enter}');
    const dialog = await screen.findByRole('alertdialog', { name: 'Écrire ce fichier\u202f?' });
    // Escape belongs to the open dialog, which covers the composer: it offers the stop itself.
    fireEvent.click(within(dialog).getByRole('button', { name: 'Arrêter la réponse' }));
    expect(await screen.findByText('Réponse interrompue.')).toBeTruthy();
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(document.querySelector('.step.denied')!.textContent).toContain('Écrire a.txt');
    expect(engineNames()).toStrictEqual(['chat_tools', 'fs_target']);
  });
});

describe('keyboard and assistive technologies', () => {
  const polite = () => document.querySelector('[aria-live="polite"]')!.textContent;
  const assertive = () => document.querySelector('[aria-live="assertive"]')!.textContent;

  async function openWithAnnouncer(stored?: ConversationRecord[]) {
    if (stored) await saveConversations(USER.id, stored);
    render(
      <>
        <Announcer />
        <MainScreen user={USER} onSignOut={() => {}} />
      </>,
    );
    await waitFor(() =>
      expect(document.querySelector('.conv-list > div')!.childElementCount).toBeGreaterThan(0),
    );
  }

  it('announces a reply once it is finished, not its fragments, and an error at once', async () => {
    const held = deferred();
    bridge.on('chat', async (_, { channel }) => {
      channel('onToken').send('Voici **le plan**');
      await held.promise;
      channel('onToken').send(' :\n\n- [lien](https://exemple.org)');
      return null;
    });
    await openWithAnnouncer();
    await userEvent.type(textarea(), 'Plan{Enter}');
    await screen.findByText('le plan');
    expect(polite()).toBe('');
    await act(async () => held.resolve(null));
    await waitFor(() => expect(polite()).toBe('Voici le plan :\nlien'));
    expect(assertive()).toBe('');

    bridge.fail('chat', ENGINE_DOWN);
    await userEvent.type(textarea(), 'Encore{Enter}');
    await waitFor(() => expect(assertive()).toBe(`⚠️ Erreur\u202f: ${ENGINE_DOWN}`));
  });

  it('takes the closed sidebar out of reach and says whether it is shown', async () => {
    await open();
    const toggle = screen.getByRole('button', { name: 'Barre latérale' });
    const aside = document.querySelector('aside')!;
    expect(toggle.getAttribute('aria-expanded')).toBe('true');
    expect(aside.hasAttribute('inert')).toBe(false);
    fireEvent.click(toggle);
    expect(toggle.getAttribute('aria-expanded')).toBe('false');
    expect(aside.hasAttribute('inert')).toBe(true);
  });

  it(
    'returns focus to the row after a cancel, and to the composer once the row is gone',
    { timeout: 15_000 },
    async () => {
      const rows = [
        { id: 'a', title: 'Ancienne', msgs: [{ role: 'user' as const, content: 'vieux' }], updated: 10 },
        { id: 'b', title: 'Récente', msgs: [{ role: 'user' as const, content: 'neuf' }], updated: 20 },
      ];
      await open(rows);
      const user = userEvent.setup();
      const title = screen.getByRole('button', { name: 'Récente' });
      title.focus();
      // Delete on the row's title asks, like its delete button.
      await user.keyboard('{Delete}');
      expect(document.activeElement!.textContent).toBe('Annuler');
      await user.keyboard('{Escape}');
      expect(screen.queryByRole('alertdialog')).toBeNull();
      expect(document.activeElement).toBe(title);

      await user.keyboard('{Delete}');
      await user.tab();
      expect(document.activeElement!.textContent).toBe('Supprimer');
      await user.keyboard('{Enter}');
      expect(screen.queryByRole('button', { name: 'Récente' })).toBeNull();
      expect(document.activeElement).toBe(textarea());
    },
  );
});
