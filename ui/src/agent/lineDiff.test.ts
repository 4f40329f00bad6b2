import { describe, expect, it } from 'vitest';
import { lineDiff } from './lineDiff';

const show = (before: string, after: string) =>
  lineDiff(before, after).map((l) => `${{ same: ' ', removed: '-', added: '+' }[l.kind]}${l.text}`);

describe('lineDiff', () => {
  it.each([
    ['a\nb\nc', 'a\nb\nc', [' a', ' b', ' c']],
    ['a\nb\nc', 'a\nB\nc', [' a', '-b', '+B', ' c']],
    ['', 'x', ['-', '+x']],
    ['a\nb', 'a\nb\nc', [' a', ' b', '+c']],
    ['keep\nold 1\nold 2\nend', 'keep\nend', [' keep', '-old 1', '-old 2', ' end']],
    ['x\ny', 'y\nx', ['-x', ' y', '+x']],
  ])('%j → %j', (before, after, expected) => {
    expect(show(before, after)).toEqual(expected);
  });
});
