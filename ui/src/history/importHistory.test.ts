import { describe, expect, it } from 'vitest';
import { conversation } from '../test/fixtures';
import {
  IMPORT_MAX_BYTES,
  mergeHistory,
  NO_CONVERSATIONS,
  NOT_JSON,
  parseHistory,
  replacedCount,
  TOO_LARGE,
  WRONG_FORMAT,
  wrongVersion,
} from './importHistory';

const file = (conversations: unknown, extra: Record<string, unknown> = {}) =>
  JSON.stringify({ format: 'zumli-history', version: 1, conversations, ...extra });

const GOOD = { id: 'a', title: 'Bonne', updated: 5, msgs: [{ role: 'user', content: 'x' }] };
const NOTHING = "Rien n'a été importé.";

describe('parseHistory', () => {
  it.each([
    ['not JSON', '{"format":', NOT_JSON],
    ['a list', '[]', WRONG_FORMAT],
    ['another format', JSON.stringify({ format: 'autre', version: 1, conversations: [] }), WRONG_FORMAT],
    ['no format', JSON.stringify({ version: 1, conversations: [] }), WRONG_FORMAT],
    ['a newer version', file([], { version: 2 }), wrongVersion(2)],
    ['a version as text', file([], { version: '1' }), wrongVersion('1')],
    ['no version', JSON.stringify({ format: 'zumli-history', conversations: [] }), wrongVersion(undefined)],
    ['no conversations', JSON.stringify({ format: 'zumli-history', version: 1 }), NO_CONVERSATIONS],
    ['conversations as an object', file({}), NO_CONVERSATIONS],
    ['a record that is no object', file([GOOD, 3]), `La conversation n° 2 n'est pas un objet. ${NOTHING}`],
    [
      'no id',
      file([{ ...GOOD, id: undefined }]),
      `La conversation n° 1 («\u202fBonne\u202f») n'a pas d'identifiant valide. ${NOTHING}`,
    ],
    [
      'an empty id',
      file([{ ...GOOD, id: '' }]),
      `La conversation n° 1 («\u202fBonne\u202f») n'a pas d'identifiant valide. ${NOTHING}`,
    ],
    [
      'no title',
      file([GOOD, { ...GOOD, id: 'b', title: 7 }]),
      `La conversation n° 2 n'a pas de titre valide. ${NOTHING}`,
    ],
    [
      'a date as text',
      file([{ ...GOOD, updated: '2026' }]),
      `La conversation n° 1 («\u202fBonne\u202f») n'a pas de date valide. ${NOTHING}`,
    ],
    [
      'no messages',
      file([{ ...GOOD, msgs: null }]),
      `La conversation n° 1 («\u202fBonne\u202f») n'a pas de liste de messages. ${NOTHING}`,
    ],
    [
      'a message without role',
      file([{ ...GOOD, msgs: [GOOD.msgs[0], { content: 'y' }] }]),
      `La conversation n° 1 («\u202fBonne\u202f»)\u202f: son message n° 2 a un rôle inconnu. ${NOTHING}`,
    ],
    [
      'a message without text',
      file([{ ...GOOD, msgs: [{ role: 'assistant' }] }]),
      `La conversation n° 1 («\u202fBonne\u202f»)\u202f: son message n° 1 n'a pas de texte. ${NOTHING}`,
    ],
    [
      'a picture given by address',
      file([
        {
          ...GOOD,
          msgs: [
            {
              role: 'user',
              content: '',
              atts: [{ name: 'p.jpg', kind: 'image', data: 'https://exemple.org/p.jpg', size: 1 }],
            },
          ],
        },
      ]),
      `La conversation n° 1 («\u202fBonne\u202f»)\u202f: son message n° 1 a une pièce jointe n° 1 qui n'est pas une image intégrée. ${NOTHING}`,
    ],
    [
      'a step with an unknown state',
      file([
        {
          ...GOOD,
          msgs: [
            { role: 'assistant', content: '', steps: [{ id: 's', name: 'ls', args: {}, status: 'fini' }] },
          ],
        },
      ]),
      `La conversation n° 1 («\u202fBonne\u202f»)\u202f: son message n° 1 a une étape n° 1 qui a un état inconnu. ${NOTHING}`,
    ],
    [
      'two records with one id',
      file([GOOD, { ...GOOD, title: 'Double' }]),
      `La conversation n° 2 («\u202fDouble\u202f») a le même identifiant qu'une conversation précédente. ${NOTHING}`,
    ],
  ])('refuses %s', (_, text, error) => {
    expect(parseHistory(text)).toEqual({ ok: false, error });
  });

  it('refuses a file larger than the limit without reading it', () => {
    const huge = { length: IMPORT_MAX_BYTES + 1 } as unknown as string;
    expect(parseHistory(huge)).toEqual({ ok: false, error: TOO_LARGE });
  });

  it('keeps only the stored members of each record', () => {
    const text = file([
      {
        ...GOOD,
        extra: 'x',
        msgs: [
          {
            role: 'user',
            content: 'q',
            note: 1,
            atts: [
              { name: 'a.txt', kind: 'text', data: 't', size: 1, x: 2, pages: 4 },
              {
                name: 'f.pdf',
                kind: 'document',
                data: '[Page 1]\nd',
                size: 9,
                docType: 'pdf',
                pages: 1,
                y: 0,
              },
            ],
          },
          {
            role: 'assistant',
            content: 'r',
            steps: [{ id: 's', name: 'ls', args: { path: '.' }, status: 'ok', y: 3 }],
          },
        ],
      },
    ]);
    expect(parseHistory(text)).toEqual({
      ok: true,
      conversations: [
        {
          id: 'a',
          title: 'Bonne',
          updated: 5,
          msgs: [
            {
              role: 'user',
              content: 'q',
              atts: [
                { name: 'a.txt', kind: 'text', data: 't', size: 1 },
                { name: 'f.pdf', kind: 'document', data: '[Page 1]\nd', size: 9, docType: 'pdf', pages: 1 },
              ],
            },
            {
              role: 'assistant',
              content: 'r',
              steps: [{ id: 's', name: 'ls', args: { path: '.' }, status: 'ok' }],
            },
          ],
        },
      ],
    });
  });

  it("carries a long document's passages and the sources of a question, and drops a damaged index", () => {
    const passage = {
      page: 3,
      where: 'p.\u00a03',
      heading: 'Totaux',
      text: 'Total 42 €',
      vector: 'AACAPw==',
    };
    const source = { doc: 'f.pdf', page: 3, where: 'p.\u00a03', heading: 'Totaux', text: 'Total 42 €' };
    const doc = {
      name: 'f.pdf',
      kind: 'document',
      data: '[Page 3]\nTotal 42 €',
      size: 9,
      docType: 'pdf',
      pages: 3,
    };
    const msgs = (index: unknown) => [
      {
        role: 'user',
        content: 'Total ?',
        atts: [{ ...doc, index, startChars: 7 }],
        sources: [{ ...source, z: 1 }],
      },
    ];
    const good = parseHistory(
      file([{ ...GOOD, msgs: msgs({ model: 'embeddinggemma', passages: [passage] }) }]),
    );
    expect(good.ok && good.conversations[0].msgs[0]).toEqual({
      role: 'user',
      content: 'Total ?',
      atts: [{ ...doc, index: { model: 'embeddinggemma', passages: [passage] }, startChars: 7 }],
      sources: [source],
    });
    const damaged = parseHistory(
      file([{ ...GOOD, msgs: msgs({ model: 'e', passages: [{ ...passage, vector: '<script>' }] }) }]),
    );
    expect(damaged.ok && damaged.conversations[0].msgs[0].atts?.[0].index).toBeUndefined();
  });

  it('accepts an empty history', () => {
    expect(parseHistory(file([]))).toEqual({ ok: true, conversations: [] });
  });
});

describe('mergeHistory', () => {
  it('replaces conversations by id in place and puts the new ones first', () => {
    const list = [conversation('a'), conversation('b'), conversation('c')];
    const imported = [conversation('b', { title: 'B importée' }), conversation('d')];
    expect(replacedCount(list, imported)).toBe(1);
    expect(mergeHistory(list, imported).map((c) => `${c.id}:${c.title}`)).toEqual([
      'd:Conversation d',
      'a:Conversation a',
      'b:B importée',
      'c:Conversation c',
    ]);
    expect(replacedCount(list, [])).toBe(0);
  });
});
