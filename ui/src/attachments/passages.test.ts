import { describe, expect, it } from 'vitest';
import { cutPassages, passageBody, splitParts } from './passages';

const words = (from: number, count: number) =>
  Array.from({ length: count }, (_, i) => `m${from + i}`).join(' ');

describe('cutPassages', () => {
  it.each([
    {
      name: 'a short page is one passage with its page',
      text: '[Page 1]\nBonjour le monde.',
      size: 500,
      want: [{ page: 1, where: 'p.\u00a01', heading: '', text: 'Bonjour le monde.' }],
    },
    {
      name: 'a page boundary always starts a new passage',
      text: '[Page 1]\nfin de page\n\n[Page 2]\ndébut de page',
      size: 500,
      want: [
        { page: 1, where: 'p.\u00a01', heading: '', text: 'fin de page' },
        { page: 2, where: 'p.\u00a02', heading: '', text: 'début de page' },
      ],
    },
    {
      name: 'a long page is cut with overlap',
      text: `[Page 7]\n${words(0, 10)}`,
      size: 4,
      overlap: 1,
      want: [
        { page: 7, where: 'p.\u00a07', heading: '', text: 'm0 m1 m2 m3' },
        { page: 7, where: 'p.\u00a07', heading: '', text: 'm3 m4 m5 m6' },
        { page: 7, where: 'p.\u00a07', heading: '', text: 'm6 m7 m8 m9' },
      ],
    },
    {
      name: 'the heading follows its passages, across pages',
      text: '[Page 1]\n# Conditions de paiement\nm0 m1 m2 m3\n\n[Page 2]\nm4 m5',
      size: 5,
      overlap: 0,
      want: [
        { page: 1, where: 'p.\u00a01', heading: '', text: '# Conditions de paiement' },
        { page: 1, where: 'p.\u00a01', heading: 'Conditions de paiement', text: 'm0 m1 m2 m3' },
        { page: 2, where: 'p.\u00a02', heading: 'Conditions de paiement', text: 'm4 m5' },
      ],
    },
    {
      name: 'a passage ends on a line break when one is close',
      text: `m0 m1 m2\nm3 m4 m5 m6`,
      size: 5,
      overlap: 0,
      want: [
        { page: 0, where: '', heading: '', text: 'm0 m1 m2' },
        { page: 0, where: '', heading: '', text: 'm3 m4 m5 m6' },
      ],
    },
    {
      name: 'sheets and slides are cited by their names and numbers',
      text: '[Feuille «\u202fVentes\u202f»]\n| a | b |\n\n[Diapositive 3]\nPlan',
      size: 500,
      want: [
        { page: 1, where: 'feuille «\u202fVentes\u202f»', heading: '', text: '| a | b |' },
        { page: 3, where: 'diapositive 3', heading: '', text: 'Plan' },
      ],
    },
    { name: 'empty pages give nothing', text: '[Page 1]\n\n[Page 2]\n   ', size: 500, want: [] },
  ])('$name', ({ text, size, overlap, want }) => {
    expect(cutPassages(text, size, overlap ?? 0)).toStrictEqual(want);
  });

  it('keeps every word of a long document, in order, within its page', () => {
    const text = Array.from({ length: 12 }, (_, p) => `[Page ${p + 1}]\n${words(p * 900, 900)}`).join('\n\n');
    const passages = cutPassages(text);
    const seen = new Set(passages.flatMap((p) => p.text.split(/\s+/)));
    expect(seen.size).toBe(12 * 900);
    for (const p of passages) {
      const first = Number(p.text.split(' ')[0].slice(1));
      expect(Math.floor(first / 900) + 1).toBe(p.page);
      expect(p.text.split(/\s+/).length).toBeLessThanOrEqual(500);
    }
  });

  it('puts the heading before the text the model and the embedding read', () => {
    expect(passageBody({ heading: 'Totaux', text: 'Total 42 €' })).toBe('# Totaux\nTotal 42 €');
    expect(passageBody({ heading: '', text: 'Total' })).toBe('Total');
  });

  it('numbers sheets given by name in order', () => {
    const parts = splitParts('[Feuille «\u202fA\u202f»]\nx\n[Feuille «\u202fB\u202f»]\ny');
    expect(parts.map((p) => [p.page, p.where])).toStrictEqual([
      [1, 'feuille «\u202fA\u202f»'],
      [2, 'feuille «\u202fB\u202f»'],
    ]);
  });
});
