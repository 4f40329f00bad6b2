import { describe, expect, it } from 'vitest';
import { RENAME_MAX, renamedTitle } from './rename';

describe('renamedTitle', () => {
  it.each([
    ['Ancien', 'Nouveau', 'Nouveau'],
    ['Ancien', '  Nouveau titre  ', 'Nouveau titre'],
    ['Ancien', '', 'Ancien'],
    ['Ancien', ' \n\t ', 'Ancien'],
    ['Ancien', 'deux\nlignes', 'deux lignes'],
    ['Ancien', 'x'.repeat(RENAME_MAX + 10), 'x'.repeat(RENAME_MAX)],
    ['Ancien', `${'x'.repeat(RENAME_MAX - 1)}😀`, 'x'.repeat(RENAME_MAX - 1)],
  ])('%j renamed to %j -> %j', (previous, typed, title) => {
    expect(renamedTitle(previous, typed)).toBe(title);
  });
});
