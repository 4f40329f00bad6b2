import { describe, expect, it } from 'vitest';
import type { AttachmentRecord, MessageRecord } from '../store/records';
import {
  buildEngineMessages,
  DOCUMENT_BY_PASSAGES,
  DOCUMENT_START_CUT,
  MAIN_SYSTEM_PROMPT,
  makeTitle,
  isVisionTurn,
} from './engineMessages';

const pic = (name: string, b64: string): AttachmentRecord => ({
  name,
  kind: 'image',
  data: `data:image/jpeg;base64,${b64}`,
  size: 10,
});
const txt = (name: string, data: string): AttachmentRecord => ({
  name,
  kind: 'text',
  data,
  size: data.length,
});
const user = (content: string, atts?: AttachmentRecord[]): MessageRecord =>
  atts ? { role: 'user', content, atts } : { role: 'user', content };
const ai = (content: string): MessageRecord => ({ role: 'assistant', content });

describe('buildEngineMessages', () => {
  const system = { role: 'system', content: MAIN_SYSTEM_PROMPT };
  it.each([
    { name: 'no messages', msgs: [], want: [system] },
    {
      name: 'text attachment appended after two line feeds and a heading',
      msgs: [user('Bonjour', [txt('a.txt', 'x')])],
      want: [system, { role: 'user', content: 'Bonjour\n\n[Fichier : a.txt]\nx' }],
    },
    {
      name: 'several texts in order, pictures of the last user message as bare base64',
      msgs: [user('Vois', [txt('a.md', 'A'), pic('p.png', 'QUJD'), txt('b.md', 'B'), pic('q.png', 'REVG')])],
      want: [
        system,
        {
          role: 'user',
          content: 'Vois\n\n[Fichier : a.md]\nA\n\n[Fichier : b.md]\nB',
          images: ['QUJD', 'REVG'],
        },
      ],
    },
    {
      name: 'pictures of an earlier user message are dropped, its texts kept',
      msgs: [user('Q1', [pic('p.png', 'QUJD'), txt('t.txt', 'T')]), ai('R1'), user('Q2')],
      want: [
        system,
        { role: 'user', content: 'Q1\n\n[Fichier : t.txt]\nT' },
        { role: 'assistant', content: 'R1' },
        { role: 'user', content: 'Q2' },
      ],
    },
    {
      name: 'the last user message keeps its pictures even before an assistant reply',
      msgs: [user('Q', [pic('p.png', 'WFla')]), ai('partial')],
      want: [
        system,
        { role: 'user', content: 'Q', images: ['WFla'] },
        { role: 'assistant', content: 'partial' },
      ],
    },
    {
      name: 'steps and other stored fields are not sent',
      msgs: [
        {
          role: 'assistant',
          content: 'fait',
          steps: [{ id: '1', name: 'list_dir', args: {}, status: 'ok', out: 'x' }],
        },
      ],
      want: [system, { role: 'assistant', content: 'fait' }],
    },
  ] as { name: string; msgs: MessageRecord[]; want: unknown[] }[])('$name', ({ msgs, want }) => {
    expect(buildEngineMessages(msgs)).toStrictEqual(want);
  });

  const doc = (data: string): AttachmentRecord => ({
    name: 'Facture-mars.pdf',
    kind: 'document',
    data,
    size: 900,
    docType: 'pdf',
    pages: 2,
  });

  it('sends a document with its name, kind and page markers, and says so when it is cut', () => {
    const [, short] = buildEngineMessages([
      { role: 'user', content: 'Total ?', atts: [doc('[Page 1]\na\n\n[Page 2]\nb')] },
    ]);
    expect(short.content).toBe(
      'Total ?\n\n[Document\u202f: Facture-mars.pdf (PDF · 2\u00a0pages)]\n[Page 1]\na\n\n[Page 2]\nb',
    );
    // A long text is never cut on its own: only a start the user chose to send is.
    const [, whole] = buildEngineMessages([{ role: 'user', content: 'q', atts: [doc('x'.repeat(200_000))] }]);
    expect(whole.content.endsWith('x'.repeat(200_000))).toBe(true);
    const [, start] = buildEngineMessages([
      { role: 'user', content: 'q', atts: [{ ...doc('é'.repeat(50)), startChars: 10 }] },
    ]);
    expect(start.content.endsWith(`]\n${'é'.repeat(10)}${DOCUMENT_START_CUT}`)).toBe(true);
  });

  it('sends an indexed document by its passages, with the last question only', () => {
    const indexed = { ...doc('[Page 1]\nlong'), index: { model: 'e', passages: [] } };
    const source = {
      doc: 'Facture-mars.pdf',
      page: 3,
      where: 'p.\u00a03',
      heading: 'Totaux',
      text: 'Total 42 €',
    };
    const [, first, , last] = buildEngineMessages([
      { role: 'user', content: 'Avant ?', atts: [indexed], sources: [source] },
      { role: 'assistant', content: 'Oui.' },
      { role: 'user', content: 'Total ?', sources: [source] },
    ]);
    expect(first.content).toBe(
      `Avant ?\n\n[Document\u202f: Facture-mars.pdf (PDF · 2\u00a0pages) — ${DOCUMENT_BY_PASSAGES}]`,
    );
    expect(last.content).toContain('[Passage\u202f: Facture-mars.pdf · p.\u00a03]\n# Totaux\nTotal 42 €');
  });

  it('uses the exact three-line system prompt', () => {
    expect(MAIN_SYSTEM_PROMPT.split('\n')).toHaveLength(3);
    expect(
      MAIN_SYSTEM_PROMPT.startsWith("Tu es ZUMLI AI, un assistant d'intelligence artificielle local"),
    ).toBe(true);
    expect(MAIN_SYSTEM_PROMPT.endsWith('analyse-le/la avec soin.')).toBe(true);
  });
});

describe('makeTitle', () => {
  const a42 = 'a'.repeat(42);
  it.each([
    ['42 units kept whole', a42, [], a42],
    ['43 units cut to 42 plus an ellipsis', `${a42}b`, [], `${a42}…`],
    ['counted in UTF-16 units', '😀'.repeat(22), [], `${'😀'.repeat(21)}…`],
    ['an emoji across the limit left out whole', `${'a'.repeat(41)}😀`, [], `${'a'.repeat(41)}…`],
    [
      'a letter kept with its combining accent',
      `${'a'.repeat(40)}e\u0301zz`,
      [],
      `${'a'.repeat(40)}e\u0301…`,
    ],
    [
      'a combining accent across the limit left out with its letter',
      `${'a'.repeat(41)}e\u0301`,
      [],
      `${'a'.repeat(41)}…`,
    ],
    [
      'a family emoji (one grapheme of 8 units) never split',
      `${'a'.repeat(36)}👩‍👩‍👧zz`,
      [],
      `${'a'.repeat(36)}…`,
    ],
    ['a flag never split', `${'a'.repeat(41)}🇫🇷`, [], `${'a'.repeat(41)}…`],
    [
      'from the first attachment when there is no text',
      '',
      [pic('image.jpg', 'x'), txt('b.txt', '')],
      'image.jpg',
    ],
    ['the default title otherwise', '', [], 'Nouvelle conversation'],
  ] as [string, string, AttachmentRecord[], string][])('%s', (_, text, atts, want) => {
    expect(makeTitle(text, atts)).toBe(want);
  });
});

describe('vision turns', () => {
  it('treats only a picture in the last user message as a vision turn', () => {
    expect(isVisionTurn([user('x', [pic('p', 'A')])])).toBe(true);
    expect(isVisionTurn([user('x', [pic('p', 'A')]), ai('r'), user('y')])).toBe(false);
    expect(isVisionTurn([user('x', [txt('t', 'A')])])).toBe(false);
  });
});
