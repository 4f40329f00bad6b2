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
});
