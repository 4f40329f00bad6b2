import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { openAccountStore } from '../test/fixtures';
import { installFakeBridge, type FakeBridge } from '../bridge/fakeBridge';
import { historyJson } from '../history/exportFormats';
import { loadConversations, saveConversations } from '../store/conversationDb';
import type { ConversationRecord } from '../store/records';
import { MainScreen } from './MainScreen';

const USER = { id: 'u-h', name: 'ana' };

const INVOICE: ConversationRecord = {
  id: 'inv',
  title: 'Comptes',
  updated: 20,
  msgs: [
    { role: 'user', content: 'Bonjour' },
    { role: 'assistant', content: 'Bonjour, que puis-je faire ?' },
    {
      role: 'user',
      content: 'Où est la facture d’octobre ?',
      atts: [{ name: 'a.txt', kind: 'text', data: 'x', size: 1 }],
    },
    { role: 'assistant', content: 'Dans le dossier Factures.' },
  ],
};
const OTHER: ConversationRecord = {
  id: 'oth',
  title: 'Crêpes',
  updated: 30,
  msgs: [
    { role: 'user', content: 'Une recette ?' },
    { role: 'assistant', content: 'Farine et œufs.' },
  ],
};

let bridge: FakeBridge;
const BACKGROUND = new Set(['settings_get', 'engine_describe', 'list_models']);
const engineCalls = () => bridge.calls.filter((c) => !BACKGROUND.has(c.cmd));

beforeEach(async () => {
  await openAccountStore(USER.id);
  // The screen asks in the background for the engine's settings, description and models when it opens.
  bridge = installFakeBridge()
    .reply('settings_get', {
      engine_kind: 'ollama',
      openai_address: '',
      engine_address: '',
      address_in_use: 'http://localhost:11434',
      remote: false,
      host: 'localhost',
      from_environment: false,
      reply_in_progress: false,
      notice: '',
      folders: { data: null, engine: null, models: null },
      command_readable: [],
      command_network: 'web',
    })
    .reply('engine_describe', {
      kind: 'ollama',
      address: 'http://localhost:11434',
      remote: false,
      can: { install: true, download: true, embeddings: true, pictures: true },
    })
    .reply('list_models', []);
});
afterEach(() => {
  bridge.uninstall();
  vi.unstubAllGlobals();
});

async function open(stored: ConversationRecord[]) {
  await saveConversations(USER.id, stored);
  render(<MainScreen user={USER} onSignOut={() => {}} />);
  await waitFor(() =>
    expect(document.querySelector('.top-title')!.textContent).toBe(stored[stored.length - 1].title),
  );
}

const streamReply = (text: string) =>
  bridge.on('chat', (_, { channel }) => {
    channel('onToken').send(text);
    return null;
  });

describe('search in the history', () => {
  it('finds a message by an accented word, opens it and marks it for a moment', async () => {
    await open([INVOICE, OTHER]);
    const user = userEvent.setup();
    await user.type(screen.getByRole('searchbox', { name: 'Rechercher dans les conversations' }), 'FACTURÉ');
    const result = screen.getByRole('button', { name: /Comptes/ });
    expect(result.querySelector('mark')?.textContent).toBe('facture');
    await user.click(result);
    await waitFor(() => expect(document.querySelector('.found')?.getAttribute('data-msg')).toBe('2'));
    expect(document.querySelector('.top-title')!.textContent).toBe('Comptes');
  });
});

describe('renaming', () => {
  it('stores the new title and shows it in the top bar', async () => {
    await open([INVOICE]);
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Renommer' }));
    await user.keyboard('{Control>}a{/Control}Factures 2026{Enter}');
    expect(document.querySelector('.top-title')!.textContent).toBe('Factures 2026');
    await waitFor(async () => expect((await loadConversations(USER.id))[0].title).toBe('Factures 2026'));
    expect((await loadConversations(USER.id))[0].updated).toBe(INVOICE.updated);
  });
});

describe('edit and resend', () => {
  it('replaces the message, drops what followed and streams a new reply, keeping the attachments', async () => {
    streamReply('Nouvelle réponse');
    await open([INVOICE]);
    const user = userEvent.setup();
    const rows = document.querySelectorAll('.row-user');
    await user.click(within(rows[1] as HTMLElement).getByRole('button', { name: 'Modifier' }));
    const editor = screen.getByRole('textbox', { name: 'Modifier le message' });
    expect(document.activeElement).toBe(editor);
    await user.clear(editor);
    await user.type(editor, 'Et celle de novembre ?{Enter}');
    await screen.findByText('Nouvelle réponse');
    expect(screen.queryByText('Dans le dossier Factures.')).toBeNull();
    expect(engineCalls()[0].args.messages).toMatchObject([
      { role: 'system' },
      { role: 'user', content: 'Bonjour' },
      { role: 'assistant' },
      { role: 'user', content: 'Et celle de novembre ?\n\n[Fichier : a.txt]\nx' },
    ]);
    expect(engineCalls()[0].args.messages).toHaveLength(4);
  });

  it('asks first when more than one reply would be replaced, and Escape leaves everything as it was', async () => {
    streamReply('Autre');
    await open([INVOICE]);
    const user = userEvent.setup();
    await user.click(
      within(document.querySelector('.row-user') as HTMLElement).getByRole('button', { name: 'Modifier' }),
    );
    await user.type(screen.getByRole('textbox', { name: 'Modifier le message' }), ' !{Enter}');
    const dialog = screen.getByRole('alertdialog', { name: 'Modifier ce message ?' });
    expect(dialog.textContent).toContain('Les réponses suivantes seront remplacées.');
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(engineCalls()).toHaveLength(0);
    await user.click(
      within(document.querySelector('.msg-editor') as HTMLElement).getByRole('button', { name: 'Envoyer' }),
    );
    await user.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: 'Remplacer' }));
    await screen.findByText('Autre');
    expect(document.querySelectorAll('.row-user, .row-ai')).toHaveLength(2);
  });
});

describe('copy and export', () => {
  it('exports the open conversation through the save dialog and tells where it went', async () => {
    bridge.reply('plugin:dialog|save', '/home/ana/Comptes.md');
    await open([INVOICE]);
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: "Plus d'actions" }));
    expect(document.activeElement).toBe(screen.getByRole('menuitem', { name: 'Copier la conversation' }));
    await user.keyboard('{ArrowDown}{Enter}');
    await screen.findByText(
      "Conversation exportée dans /home/ana/Comptes.md. Le fichier exporté n'est pas chiffré\u202f: toute personne qui l'ouvre peut lire ces conversations.",
      { normalizer: (text) => text },
    );
    const { options, contents } = engineCalls()[0].args as {
      options: { defaultName: string };
      contents: string;
    };
    expect(options.defaultName).toBe('Comptes.md');
    expect(contents).toContain('**Vous**\n\nBonjour');
  });

  it('shows why an export failed', async () => {
    bridge.fail(
      'plugin:dialog|save',
      "Le fichier n'a pas pu être enregistré : Permission denied (os error 13).",
    );
    await open([INVOICE]);
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: "Plus d'actions" }));
    await user.click(screen.getByRole('menuitem', { name: 'Exporter en JSON…' }));
    expect((await screen.findByRole('alert')).textContent).toContain('Permission denied');
  });
});

describe('backup and restore', () => {
  const chooseFile = (text: string) => {
    const input = document.querySelector('input[type=file][accept^=".json"]') as HTMLInputElement;
    fireEvent.change(input, {
      target: { files: [new File([text], 'historique.json', { type: 'application/json' })] },
    });
  };

  it('exports every conversation of the account in the versioned format', async () => {
    bridge.reply('plugin:dialog|save', '/tmp/h.json');
    await open([INVOICE, OTHER]);
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Menu du compte' }));
    await user.click(screen.getByRole('menuitem', { name: "Exporter tout l'historique…" }));
    await screen.findByText(
      "2 conversations exportées dans /tmp/h.json. Le fichier exporté n'est pas chiffré\u202f: toute personne qui l'ouvre peut lire ces conversations.",
      { normalizer: (text) => text },
    );
    const document = JSON.parse((engineCalls()[0].args as { contents: string }).contents);
    expect(document).toMatchObject({ format: 'zumli-history', version: 1 });
    expect(document.conversations.map((c: ConversationRecord) => c.id)).toEqual(['inv', 'oth']);
  });

  it('merges an imported history, asking before replacing a conversation with the same id', async () => {
    await open([INVOICE]);
    chooseFile(historyJson([{ ...INVOICE, title: 'Comptes importés' }, OTHER]));
    const dialog = await screen.findByRole('alertdialog', { name: 'Remplacer des conversations ?' });
    expect(dialog.textContent).toContain('1 conversation existante sera remplacée par celle du fichier.');
    await act(async () => fireEvent.click(within(dialog).getByRole('button', { name: 'Remplacer' })));
    await screen.findByText('2 conversations importées.');
    await waitFor(async () =>
      expect((await loadConversations(USER.id)).map((c) => c.title).sort()).toEqual([
        'Comptes importés',
        'Crêpes',
      ]),
    );
  });

  it('imports nothing from a file with a bad record and names the record', async () => {
    await open([INVOICE]);
    chooseFile(
      historyJson([
        OTHER,
        { ...INVOICE, msgs: [{ role: 'robot', content: '' }] } as unknown as ConversationRecord,
      ]),
    );
    const dialog = await screen.findByRole('alertdialog', { name: "L'import a échoué" });
    expect(dialog.textContent).toContain(
      'La conversation n° 2 («\u202fComptes\u202f»)\u202f: son message n° 1 a un rôle inconnu.',
    );
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByText('Crêpes')).toBeNull();
  });
});
