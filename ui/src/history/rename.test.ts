import { describe, expect, it } from 'vitest';
import { RENAME_MAX, renamedTitle, renameStart } from './rename';

describe('renamedTitle', () => {
  it.each([
    ['Ancien', 'Nouveau', 'Nouveau'],
    ['Ancien', '  Nouveau titre  ', 'Nouveau titre'],
    ['Ancien', '', 'Ancien'],
    ['Ancien', ' \n\t ', 'Ancien'],
    ['Ancien', 'deux\nlignes', 'deux lignes'],
    ['Ancien', 'x'.repeat(RENAME_MAX + 10), 'x'.repeat(RENAME_MAX)],
    ['Ancien', `${'x'.repeat(RENAME_MAX - 1)}😀`, 'x'.repeat(RENAME_MAX - 1)],
    [
      'Peux-tu résumer ce long rapport…',
      'Peux-tu résumer ce long rapport',
      'Peux-tu résumer ce long rapport…',
    ],
    [
      'Peux-tu résumer ce long rapport…',
      'Peux-tu résumer ce long rapport annuel',
      'Peux-tu résumer ce long rapport annuel',
    ],
  ])('%j renamed to %j -> %j', (previous, typed, title) => {
    expect(renamedTitle(previous, typed)).toBe(title);
  });
});

describe('renameStart', () => {
  it.each([
    ['Peux-tu résumer ce long rapport…', 'Peux-tu résumer ce long rapport'],
    ['Peux-tu résumer ce long …', 'Peux-tu résumer ce long'],
    ['Titre court', 'Titre court'],
    ['…', ''],
  ])('%j starts the field as %j', (title, start) => {
    expect(renameStart(title)).toBe(start);
  });
});
