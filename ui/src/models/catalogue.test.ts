import { describe, expect, it } from 'vitest';
import { pickerEntries, sameModel } from './catalogue';

describe('model catalogue', () => {
  it.each<[string, string, boolean]>([
    ['qwen3:4b-instruct', 'qwen3:4b-instruct', true],
    ['llava', 'llava:latest', true],
    ['llava:7b', 'llava', false],
    ['qwen2.5-coder:7b', 'qwen2.5-coder:14b', false],
  ])('%s and %s are the same model: %s', (a, b, same) => {
    expect(sameModel(a, b)).toBe(same);
    expect(sameModel(b, a)).toBe(same);
  });

  it('lists the installed models as the engine gives them, then the recommended ones missing', () => {
    const installed = [
      { name: 'mistral:latest', size: 4_100_000_000 },
      { name: 'qwen2.5-coder:7b', size: 4_700_000_000 },
    ];
    const { installed: shown, available } = pickerEntries(installed);
    expect(shown).toBe(installed);
    expect(available.map((m) => m.name)).toStrictEqual([
      'qwen3:4b-instruct',
      'qwen2.5-coder:14b',
      'qwen3-vl:4b',
    ]);
    expect(pickerEntries([]).available).toHaveLength(4);
  });
});
