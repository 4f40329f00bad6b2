import { describe, expect, it } from 'vitest';
import type { ConversationRecord } from '../store/records';
import {
  conversationJson,
  conversationMarkdown,
  exportFileName,
  historyFileName,
  historyJson,
} from './exportFormats';
import { parseHistory } from './importHistory';

const CONVERSATION: ConversationRecord = {
  id: '0b6e1c1a-4a5e-4c1e-9a51-3b0f4f7f2d10',
  title: 'Facture d’octobre',
  updated: 1_792_000_000_000,
  msgs: [
    {
      role: 'user',
      content: 'Résume ces fichiers.',
      atts: [
        { name: 'facture.txt', kind: 'text', data: 'Total : 12 €', size: 14 },
        { name: 'photo.jpg', kind: 'image', data: 'data:image/jpeg;base64,AAAA', size: 3 },
      ],
    },
    {
      role: 'assistant',
      content: 'Le total est de **12 €**.',
      steps: [
        { id: 's1', name: 'read_file', args: { path: 'facture.txt' }, status: 'ok', out: 'Total' },
        { id: 's2', name: 'run_command', args: { command: 'ls\n-la' }, status: 'denied' },
      ],
    },
    { role: 'user', content: 'Merci' },
    { role: 'assistant', content: '' },
  ],
};

describe('conversationMarkdown', () => {
  it('gives each turn its heading, attachments by name and agent steps as a list', () => {
    expect(conversationMarkdown(CONVERSATION)).toBe(
      [
        '# Facture d’octobre',
        '**Vous**',
        '- Pièce jointe\u202f: facture.txt\n- Pièce jointe\u202f: photo.jpg',
        'Résume ces fichiers.',
        '**ZUMLI AI**',
        '- Lire facture.txt (fait)\n- $ ls -la (refusé)',
        'Le total est de **12 €**.',
        '**Vous**',
        'Merci',
        '**ZUMLI AI**',
      ].join('\n\n') + '\n',
    );
  });

  it('describes a document and quotes the passages sent with a question under their citation', () => {
    const withSources: ConversationRecord = {
      ...CONVERSATION,
      msgs: [
        {
          role: 'user',
          content: 'Quel est le montant ?',
          atts: [
            {
              name: 'Rapport.pdf',
              kind: 'document',
              data: '[Page 1]\n…',
              size: 9,
              docType: 'pdf',
              pages: 120,
            },
          ],
          sources: [
            {
              doc: 'Rapport.pdf',
              page: 97,
              where: 'p. 97',
              heading: 'Dossiers',
              text: 'ZX 4471\n\nmontant : 12 €',
            },
          ],
        },
      ],
    };
    expect(conversationMarkdown(withSources)).toBe(
      [
        '# Facture d’octobre',
        '**Vous**',
        '- Pièce jointe : Rapport.pdf (PDF · 120 pages)',
        'Quel est le montant ?',
        'Passages des documents envoyés avec la question :',
        '> **Rapport.pdf · p. 97**\n>\n> Dossiers\n>\n> ZX 4471\n>\n> montant : 12 €',
      ].join('\n\n') + '\n',
    );
  });

  it('never puts picture data in the text', () => {
    expect(conversationMarkdown(CONVERSATION)).not.toContain('base64');
  });
});

describe('JSON exports', () => {
  it('gives the stored record as it is', () => {
    expect(JSON.parse(conversationJson(CONVERSATION))).toEqual(CONVERSATION);
  });

  it('writes a versioned history that the import reads back unchanged', () => {
    const text = historyJson([CONVERSATION, { ...CONVERSATION, id: 'other', msgs: [] }]);
    expect(JSON.parse(text)).toMatchObject({ format: 'zumli-history', version: 1 });
    expect(parseHistory(text)).toEqual({
      ok: true,
      conversations: [CONVERSATION, { ...CONVERSATION, id: 'other', msgs: [] }],
    });
  });
});

describe('file names', () => {
  it.each([
    ['Facture d’octobre', 'md', 'Facture d’octobre.md'],
    ['a/b\\c:d*e?f"g<h>i|j', 'json', 'a b c d e f g h i j.json'],
    ['  ..caché\n\tlà  ', 'md', 'caché là.md'],
    ['///', 'md', 'conversation.md'],
    ['x'.repeat(200), 'md', `${'x'.repeat(80)}.md`],
  ])('%j as .%s -> %j', (title, extension, name) => {
    expect(exportFileName(title, extension)).toBe(name);
  });

  it('dates the history file with the local date', () => {
    expect(historyFileName(new Date(2026, 0, 5, 23, 59))).toBe('zumli-historique-2026-01-05.json');
  });
});
