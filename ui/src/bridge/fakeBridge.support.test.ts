// The fake bridge's own checks: the page's tests rely on it behaving as the core does. The run reports these
// apart from the product's tests.
import { afterEach, describe, expect, it } from 'vitest';
import { Channel, invoke, isCancelled } from '.';
import { installFakeBridge, untilCancelled } from './fakeBridge';

afterEach(() => {
  delete window.webkit;
});

describe('the fake bridge', () => {
  it('hands a command its messages before the call completes', async () => {
    const bridge = installFakeBridge().on('pull_model', (_args, context) => {
      const channel = context.channel('onProgress');
      channel.sendAt(1, 'second');
      channel.sendAt(0, 'first');
      return null;
    });
    const seen: unknown[] = [];
    const result = invoke('pull_model', {
      model: 'm',
      onProgress: new Channel((message) => seen.push(message)),
    });
    await expect(result).resolves.toBeNull();
    expect(seen).toEqual(['first', 'second']);
    // The channel closed with the call: nothing reaches the handler afterwards.
    const { __zumliChannel: id } = bridge.calls[0].args.onProgress as { __zumliChannel: number };
    bridge.deliver([[id, 2, 'late']]);
    expect(seen).toEqual(['first', 'second']);
    expect(bridge.calls[0].args).toEqual({ model: 'm', onProgress: { __zumliChannel: expect.any(Number) } });
  });

  it('lets the fake core see the cancel of the call it runs', async () => {
    const bridge = installFakeBridge().on('chat', (_args, context) => untilCancelled(context.signal));
    const stop = new AbortController();
    const call = invoke('chat', {}, { signal: stop.signal });
    stop.abort();
    expect(isCancelled(await call.catch((error: unknown) => error))).toBe(true);
    expect(bridge.cancelled).toEqual(['chat']);
  });
});
