import { describe, expect, it } from 'vitest';
import { frenchSpacing } from './typography';

describe('frenchSpacing', () => {
  it.each([
    ['a question mark', 'Supprimer ?', 'Supprimer\u202f?'],
    ['a colon, and a no-break space made narrow', 'Auto\u00a0: seules', 'Auto\u202f: seules'],
    ['exclamation and semicolon', 'Bien ! Puis ; enfin', 'Bien\u202f! Puis\u202f; enfin'],
    ['inside quotes', '« titre »', '«\u202ftitre\u202f»'],
    ['signs without a space before them left alone', 'https://exemple.org?a=1', 'https://exemple.org?a=1'],
  ])('%s', (_, text, want) => {
    expect(frenchSpacing(text)).toBe(want);
  });
});
