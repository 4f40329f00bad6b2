import { describe, expect, it } from 'vitest';
import { installedVisionModel, pickerEntries, sameModel } from './catalogue';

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

  it.each<[string, string, string | null]>([
    ['the chosen model first when it takes pictures', 'gemma3:4b', 'gemma3:4b'],
    ['the recommended vision model next', 'qwen3:4b-instruct', 'qwen3-vl:4b'],
    ['none among models that do not take pictures', 'qwen3:4b-instruct', null],
  ])('picture questions go to %s', (_case, chosen, expected) => {
    const installed =
      expected === null
        ? [
            { name: 'qwen3:4b-instruct', size: 1, vision: false },
            { name: 'mistral', size: 1 },
          ]
        : [
            { name: 'qwen3:4b-instruct', size: 1, vision: false },
            { name: 'llava:7b', size: 1, vision: true },
            { name: 'qwen3-vl:4b', size: 1, vision: true },
            { name: 'gemma3:4b', size: 1, vision: true },
          ];
    expect(installedVisionModel(installed, chosen)).toBe(expected);
    expect(installedVisionModel(installed.slice(0, 2), 'x')).toBe(expected === null ? null : 'llava:7b');
  });
});
