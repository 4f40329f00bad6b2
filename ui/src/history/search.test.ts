import { describe, expect, it } from 'vitest';
import type { ConversationRecord } from '../store/records';
import { excerpt, fold, highlight, HistorySearch, queryTerms, type ExcerptPart } from './search';

const marked = (parts: ExcerptPart[]) => parts.map((p) => (p.match ? `[${p.text}]` : p.text)).join('');

function conv(id: string, title: string, ...contents: string[]): ConversationRecord {
  return {
    id,
    title,
    msgs: contents.map((content, i) => ({ role: i % 2 === 0 ? 'user' : 'assistant', content })),
    updated: 0,
  };
}

describe('fold', () => {
  it.each([
    ['Facturé', 'facture'],
    ['ÉLÈVE à l’école', "eleve a l'ecole"],
    ['Noël, maïs, ça', 'noel, mais, ca'],
    ['Œuvre, cæcum, Straße', 'oeuvre, caecum, strasse'],
    ['e\u0301te\u0301', 'ete'],
    ['İstanbul ıspanak', 'istanbul ispanak'],
    ['ΟΔΟΣ', 'οδοσ'],
    ['d‘accord d´accord dʼaccord', "d'accord d'accord d'accord"],
    ['日本語 😀', '日本語 😀'],
  ])('%s -> %s', (text, folded) => {
    expect(fold(text)).toBe(folded);
  });
});

describe('queryTerms', () => {
  it.each([
    ['  ', []],
    ['Facture  OCTOBRE', ['facture', 'octobre']],
    ['facture facture Facturé', ['facture']],
    ['la facture d’octobre', ['la', 'facture', "d'octobre"]],
    ['a\u0000b', ['a', 'b']],
  ])('%j -> %j', (query, terms) => {
    expect(queryTerms(query)).toEqual(terms);
  });

  it('ignores what follows the first 200 characters', () => {
    expect(queryTerms(`${'a'.repeat(199)} zzz`)).toEqual(['a'.repeat(199)]);
  });
});

describe('highlight and excerpt', () => {
  it('marks every occurrence in the original text, accents and all', () => {
    expect(marked(highlight('Facturé : la FACTURE d’octobre', ['facture', "d'oct"]))).toBe(
      '[Facturé] : la [FACTURE] [d’oct]obre',
    );
    expect(marked(highlight('crème brûlée', ['creme brulee']))).toBe('[crème brûlée]');
    expect(marked(highlight('aaaa', ['aa', 'aaa']))).toBe('[aaaa]');
  });

  it('keeps positions right after characters that fold to more or fewer units', () => {
    expect(marked(highlight('Œuvre 😀 de\u0301cor décor', ['decor']))).toBe('Œuvre 😀 [de\u0301cor] [décor]');
  });

  it('cuts a long message around the first match, on one line, starting at a word', () => {
    const text = `${'mot '.repeat(40)}la\nfacture\n\nd’octobre ${'suite '.repeat(60)}`;
    const text2 = marked(excerpt(text, ['facture']));
    expect(text2.startsWith('…mot ')).toBe(true);
    expect(text2).toContain('la [facture] d’octobre suite');
    expect(text2.endsWith('…')).toBe(true);
    expect(text2.length).toBeLessThan(160);
  });

  it('cuts a query of several words around the first place they stand together and marks only that', () => {
    const fragments = Array.from({ length: 60 }, (_, i) => `fragment ${i + 1}.`).join(' ');
    const text2 = marked(excerpt(fragments, queryTerms('fragment 42')));
    expect(text2.startsWith('…')).toBe(true);
    expect(text2).toContain('[fragment 42]');
    expect(text2.match(/\[/g)).toHaveLength(1);
    // Words that never stand together: cut at the first of them, each one marked.
    expect(marked(excerpt('Le 42 puis un fragment.', queryTerms('fragment 42')))).toBe(
      'Le [42] puis un [fragment].',
    );
    // Any spaces, line breaks and accents between the words of the phrase.
    expect(marked(excerpt('Voir la Crème\n  brûlée ici ; crème seule', queryTerms('creme brulee')))).toBe(
      'Voir la [Crème brûlée] ici ; crème seule',
    );
  });

  it('shows a short message whole', () => {
    expect(marked(excerpt('Voici la facture.', ['facture']))).toBe('Voici la [facture].');
  });

  it('never cuts a surrogate pair at either end', () => {
    const text = `${'😀'.repeat(100)}facture${'😀'.repeat(100)}`;
    for (const part of excerpt(text, ['facture']))
      expect(part.text).not.toMatch(/^[\uDC00-\uDFFF]|[\uD800-\uDBFF]$/);
  });
});

describe('HistorySearch', () => {
  const list = [
    conv('1', 'Budget', 'Prépare la facture d’octobre', 'Voici la Facturé.'),
    conv('2', 'Recette de crêpes', 'Des crêpes pour huit ?', 'Farine, œufs, lait.'),
    conv('3', 'Facture EDF', 'Pourquoi est-elle si haute ?', 'Le chauffage.'),
    conv('4', 'Vide'),
  ];

  it('finds titles and messages regardless of case and accents, in list order, all words required', () => {
    const search = new HistorySearch();
    const ids = (query: string) => search.matches(list, query)?.map((c) => c.id) ?? null;
    expect(ids('')).toBeNull();
    expect(ids('facture')).toEqual(['1', '3']);
    expect(ids('FACTURÉ')).toEqual(['1', '3']);
    expect(ids('crepes oeufs')).toEqual(['2']);
    expect(ids("facture d'octobre")).toEqual(['1']);
    expect(ids('facture chauffage')).toEqual(['3']);
    expect(ids('zzz')).toEqual([]);
  });

  it('gives the same results when narrowing a query as when searching afresh', () => {
    const narrowing = new HistorySearch();
    const queries = [
      'f',
      'fa',
      'fac',
      'fact',
      'factu',
      'facture',
      'facture c',
      'facture ch',
      'facture',
      'c',
      'cr',
    ];
    for (const query of queries) {
      expect(narrowing.matches(list, query)).toEqual(new HistorySearch().matches(list, query));
    }
  });

  it('searches a changed conversation anew', () => {
    const search = new HistorySearch();
    expect(search.matches(list, 'paiement')).toEqual([]);
    const changed = [
      { ...list[0], msgs: [...list[0].msgs, { role: 'user' as const, content: 'Et le paiement ?' }] },
    ];
    expect(search.matches([...changed, ...list.slice(1)], 'paiement')?.map((c) => c.id)).toEqual(['1']);
  });

  it('points at the first message holding the most words, or at none when only the title matches', () => {
    const search = new HistorySearch();
    const first = search.hit(list[0], 'facture');
    expect(first.messageIndex).toBe(0);
    expect(marked(first.excerpt)).toBe('Prépare la [facture] d’octobre');
    expect(search.hit(list[0], 'voici facture').messageIndex).toBe(1);
    const titleOnly = search.hit(list[2], 'facture');
    expect(titleOnly.messageIndex).toBe(-1);
    expect(titleOnly.excerpt).toEqual([]);
    expect(marked(titleOnly.title)).toBe('[Facture] EDF');
    // Words spread over the title and a message: the message is shown.
    expect(search.hit(list[2], 'facture chauffage').messageIndex).toBe(1);
  });
});
