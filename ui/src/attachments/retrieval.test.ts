import { describe, expect, it } from 'vitest';
import { foldText, queryTerms, searchPassages, unitVector, type SearchablePassage } from './retrieval';

// Vectors on a few axes of meaning: [facture, paiement, livraison, météo].
const passage = (text: string, meaning: number[]): SearchablePassage => ({
  text,
  vector: unitVector(meaning),
});

describe('retrieval', () => {
  it('folds accents and case', () => {
    expect(foldText('ÉLECTRICITÉ Über Ça')).toBe('electricite uber ca');
    expect(queryTerms('Quel est le montant de la facture FAC-2024-0042 ?')).toStrictEqual([
      'montant',
      'facture',
      'fac',
      '2024',
      '0042',
    ]);
  });

  const passages = [
    passage('Les factures sont payées à trente jours.', [1, 1, 0, 0]),
    passage('La livraison se fait sous huit jours.', [0, 0, 1, 0]),
    passage('Référence FAC-2024-0042 : montant de 1 250 euros, réglé en mars.', [0.2, 0.1, 0.3, 0.9]),
    passage('Il a fait beau à Montréal.', [0, 0, 0, 1]),
  ];

  it('finds a reference only the keyword match sees, ahead of passages close in meaning', () => {
    const question = 'Combien pour la facture fac-2024-0042 ?';
    const [best] = searchPassages(passages, question, unitVector([1, 1, 0, 0]), 3);
    expect(best.index).toBe(2);
  });

  it('matches words whatever their accents and case', () => {
    const list = [passage('Rien ici.', [1, 0]), passage('Le DÉPÔT de garantie est rendu.', [0, 1])];
    const [best] = searchPassages(list, 'depot de garantie', null, 1);
    expect(best.index).toBe(1);
  });

  it('ranks by meaning when no word of the question appears', () => {
    const hits = searchPassages(passages, 'Quand arrive le colis ?', unitVector([0, 0, 1, 0]), 2);
    expect(hits[0].index).toBe(1);
  });

  it('gives at most the limit, best first, and nothing from nothing', () => {
    const hits = searchPassages(passages, 'facture', unitVector([1, 0, 0, 0]), 2);
    expect(hits).toHaveLength(2);
    expect(hits[0].score).toBeGreaterThanOrEqual(hits[1].score);
    expect(searchPassages([], 'facture', null, 3)).toStrictEqual([]);
  });

  it.each([
    ['accents written as separate marks', 'Le De\u0301po\u0302t est rendu.', 'dépôt'],
    ['a Greek word in capitals, its final sigma', 'ΟΔΟΣ ΕΡΜΟΥ', 'οδος'],
    ['a ligature and a reference in pieces', 'Œuvre n° FAC-2024-0042.', 'oeuvre 0042'],
    ['a sign whose lower case is a letter', 'Zéro absolu : 0 \u212Aelvin.', 'kelvin'],
  ])('finds a word written as %s', (_, text, question) => {
    const list = [passage('Rien à voir ici.', [1]), passage(text, [1]), passage('Ni là.', [1])];
    expect(searchPassages(list, question, null, 1)[0].index).toBe(1);
  });

  it('keeps the best of a long list in the order of a full ranking, ties in list order', () => {
    let seed = 7;
    const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
    const words = ['facture', 'loyer', 'mars', '0042', 'avril'];
    const list = Array.from({ length: 300 }, () =>
      passage(words.filter(() => random() < 0.4).join(' '), [Math.round(random() * 4), 1]),
    );
    const everything = searchPassages(list, 'facture 0042 avril', unitVector([1, 0]), list.length);
    const ranked = everything.map((hit) => hit.index);
    expect(ranked).toStrictEqual(
      [...ranked].sort(
        (a, b) => everything[ranked.indexOf(b)].score - everything[ranked.indexOf(a)].score || a - b,
      ),
    );
    for (const limit of [1, 2, 8, 33]) {
      expect(searchPassages(list, 'facture 0042 avril', unitVector([1, 0]), limit)).toStrictEqual(
        everything.slice(0, limit),
      );
    }
    expect(searchPassages(list.slice(0, 3), 'facture', null, 10)).toHaveLength(3);
  });
});
