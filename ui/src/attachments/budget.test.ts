import { afterEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../bridge/fakeBridge';
import {
  DEFAULT_CONTEXT,
  WORKING_CONTEXT_MAX,
  answerReserve,
  documentsFitWhole,
  estimateTokens,
  forgetContexts,
  workingContext,
} from './budget';

let bridge: FakeBridge | undefined;
afterEach(() => {
  bridge?.uninstall();
  forgetContexts();
});

describe('budget', () => {
  it.each([
    { name: 'a short document fits', context: 8192, talk: 500, doc: 3000, whole: true },
    { name: 'the answer keeps its share', context: 8192, talk: 500, doc: 8192 - 2048 - 500, whole: true },
    { name: 'one token more does not fit', context: 8192, talk: 500, doc: 8192 - 2048 - 499, whole: false },
    { name: 'a long conversation leaves less room', context: 8192, talk: 6000, doc: 500, whole: false },
    {
      name: 'a small model keeps at least 512 for the answer',
      context: 1024,
      talk: 0,
      doc: 600,
      whole: false,
    },
  ])('$name', ({ context, talk, doc, whole }) => {
    expect(documentsFitWhole(context, talk, doc)).toBe(whole);
  });

  it('estimates tokens on the safe side of French text', () => {
    // 82 characters, each accented letter and the typographic apostrophe counting as one: a token per three.
    expect(
      estimateTokens('Le modèle lit d’abord le document joint, puis répond à votre question en français.'),
    ).toBe(28);
    expect(answerReserve(32768)).toBe(8192);
  });

  it('asks the engine once per model and keeps within the working maximum', async () => {
    bridge = installFakeBridge().on('model_context', (args) => ({
      contextLength: args.model === 'grand' ? 262144 : 8192,
    }));
    expect(await workingContext('petit')).toBe(8192);
    expect(await workingContext('petit')).toBe(8192);
    expect(await workingContext('grand')).toBe(WORKING_CONTEXT_MAX);
    expect(bridge.names()).toStrictEqual(['model_context', 'model_context']);
  });

  it('falls back to the engine default when it cannot say, and asks again next time', async () => {
    bridge = installFakeBridge().fail('model_context', 'Le moteur IA est injoignable. Relancez ZUMLI AI.');
    expect(await workingContext('m')).toBe(DEFAULT_CONTEXT);
    bridge.reply('model_context', { contextLength: null });
    expect(await workingContext('m')).toBe(DEFAULT_CONTEXT);
    expect(bridge.names()).toHaveLength(2);
  });
});
