import { describe, expect, it } from 'vitest';
import { delayText, replyMeta, replyStatsText, speedText } from './replyStats';

/** `~` stands for the no-break space between a number and its unit. */
const sp = (text: string) => text.replace(/~/g, '\u00a0');

describe('reply figures', () => {
  it.each<[string, Parameters<typeof replyMeta>[1], ReturnType<typeof replyMeta>]>([
    ['no figures', null, { model: 'm' }],
    ['nothing usable', {}, { model: 'm' }],
    [
      'the whole last line',
      {
        load_duration: 1_334_875,
        prompt_eval_duration: 342_546_000,
        eval_count: 282,
        eval_duration: 4_535_599_000,
      },
      { model: 'm', tokensPerSecond: (282 * 1e9) / 4_535_599_000, firstTokenMs: 343.880875 },
    ],
    ['no tokens written', { eval_count: 0, eval_duration: 0 }, { model: 'm' }],
    ['prompt time only', { prompt_eval_duration: 5e8 }, { model: 'm', firstTokenMs: 500 }],
  ])('%s', (_, figures, meta) => {
    expect(replyMeta('m', figures)).toStrictEqual(meta);
  });

  it.each<[number, string]>([
    [62.17, '62~jetons/s'],
    [10, '10~jetons/s'],
    [8.46, '8,5~jetons/s'],
    [0.5, '0,5~jetons/s'],
  ])('%d tokens per second read %s', (speed, text) => {
    expect(speedText(speed)).toBe(sp(text));
  });

  it.each<[number, string]>([
    [0.2, '1~ms'],
    [343.88, '344~ms'],
    [999.4, '999~ms'],
    [1000, '1,0~s'],
    [1450, '1,5~s'],
    [12_300, '12~s'],
  ])('%d ms read %s', (ms, text) => {
    expect(delayText(ms)).toBe(sp(text));
  });

  it.each<[string, Parameters<typeof replyStatsText>[0], string]>([
    ['model only', { model: 'qwen3:4b-instruct' }, 'qwen3:4b-instruct'],
    [
      'everything',
      { model: 'qwen3:4b-instruct', tokensPerSecond: 42.2, firstTokenMs: 320 },
      'qwen3:4b-instruct · 42~jetons/s · 1er jeton en 320~ms',
    ],
    ['speed without delay', { model: 'x', tokensPerSecond: 3 }, 'x · 3,0~jetons/s'],
  ])('the line under a reply: %s', (_, meta, text) => {
    expect(replyStatsText(meta)).toBe(sp(text));
  });
});
