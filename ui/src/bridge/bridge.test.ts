import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  CANCELLED_TEXT,
  Channel,
  CORE_UNREACHABLE,
  invoke,
  isCancelled,
  onBeforeClose,
  UNREADABLE_RESULT,
} from '.';
import { openFolderDialog } from './commands';

afterEach(() => {
  delete window.webkit;
  vi.restoreAllMocks();
});

/** The shell's handler itself: what the post's own promise does (a refusal rejects it). */
function fakeIpc(answer: (body: string) => Promise<unknown>) {
  const postMessage = vi.fn(answer);
  window.webkit = { messageHandlers: { ipc: { postMessage } } };
  return postMessage;
}

/**
 * A core that takes every call and completes it through the deliveries, as the shell does: `answer` gives the
 * result's JSON text, or fails with the core's text.
 */
function fakeCore(answer: (body: string) => Promise<string>) {
  return fakeIpc(async (body) => {
    const { call } = JSON.parse(body) as { call?: number };
    if (call === undefined) return undefined;
    answer(body).then(
      (text) => window.__zumliDeliver!([], [[call, true, text]]),
      (failure: unknown) => window.__zumliDeliver!([], [[call, false, (failure as Error).message]]),
    );
    return undefined;
  });
}

describe('channel delivery', () => {
  const cases: { name: string; batches: [number, unknown][][]; expected: unknown[] }[] = [
    {
      name: 'in order',
      batches: [
        [
          [0, 'a'],
          [1, 'b'],
          [2, 'c'],
        ],
      ],
      expected: ['a', 'b', 'c'],
    },
    {
      name: 'overtaking within one batch',
      batches: [
        [
          [2, 'c'],
          [0, 'a'],
          [1, 'b'],
        ],
      ],
      expected: ['a', 'b', 'c'],
    },
    {
      name: 'overtaking across batches',
      batches: [[[1, 'b']], [[2, 'c']], [[0, 'a']]],
      expected: ['a', 'b', 'c'],
    },
    {
      name: 'repeated messages',
      batches: [
        [
          [0, 'a'],
          [0, 'a'],
        ],
        [
          [2, 'c'],
          [2, 'x'],
          [1, 'b'],
          [1, 'y'],
        ],
      ],
      expected: ['a', 'b', 'c'],
    },
    {
      name: 'held until the gap fills',
      batches: [
        [
          [1, 'b'],
          [3, 'd'],
        ],
      ],
      expected: [],
    },
  ];
  it.each(cases)('$name', ({ batches, expected }) => {
    const seen: unknown[] = [];
    const channel = new Channel((message) => seen.push(message));
    for (const batch of batches)
      window.__zumliDeliver!(batch.map(([seq, message]) => [channel.id, seq, message]));
    expect(seen).toEqual(expected);
  });

  it('keeps channels apart and ignores unknown ids and malformed batches', () => {
    const first: unknown[] = [];
    const second: unknown[] = [];
    const a = new Channel((message) => first.push(message));
    const b = new Channel((message) => second.push(message));
    expect(a.id).toBeGreaterThan(0);
    expect(b.id).not.toBe(a.id);
    window.__zumliDeliver!('nonsense');
    window.__zumliDeliver!([
      [b.id, 0, { n: 1 }],
      [9999, 0, 'lost'],
      'junk',
      [a.id],
      [a.id, 0, null],
      [a.id, 1.5, 'x'],
    ]);
    expect(first).toEqual([null]);
    expect(second).toEqual([{ n: 1 }]);
  });

  it('goes on after a handler throws', () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const seen: unknown[] = [];
    const channel = new Channel((message) => {
      if (message === 'bad') throw new Error('handler broke');
      seen.push(message);
    });
    window.__zumliDeliver!([
      [channel.id, 1, 'bad'],
      [channel.id, 2, 'after'],
      [channel.id, 0, 'before'],
    ]);
    window.__zumliDeliver!([[channel.id, 3, 'later']]);
    expect(seen).toEqual(['before', 'after', 'later']);
    expect(logged).toHaveBeenCalledTimes(1);
  });
});

describe('invoke', () => {
  it('posts the command and its arguments as one JSON string, channels by id', async () => {
    const postMessage = fakeCore(async () => '{"model":"qwen2.5-coder:14b","ram_gb":32}');
    const channel = new Channel(() => {});
    await expect(invoke('hw_info')).resolves.toEqual({ model: 'qwen2.5-coder:14b', ram_gb: 32 });
    await invoke('install_engine', { onProgress: channel });
    const bodies = postMessage.mock.calls.map(([body]) => JSON.parse(body) as { call: number });
    expect(bodies).toEqual([
      { cmd: 'hw_info', args: {}, call: bodies[0].call },
      { cmd: 'install_engine', args: { onProgress: { __zumliChannel: channel.id } }, call: bodies[1].call },
    ]);
    expect(bodies[1].call).toBeGreaterThan(bodies[0].call);
    expect(typeof postMessage.mock.calls[0][0]).toBe('string');
  });

  it.each([
    ['an Error', new Error('Le moteur IA ne répond pas.')],
    ['a string', 'Le moteur IA ne répond pas.'],
    ['an object with a message', { message: 'Le moteur IA ne répond pas.' }],
  ])(
    'rejects with the core text unchanged when the shell refuses the message with %s',
    async (_kind, failure) => {
      fakeIpc(() => Promise.reject(failure));
      const error = await invoke('setup_status', { model: 'm' }).catch((e: unknown) => e);
      expect(error).toBeInstanceOf(Error);
      expect((error as Error).message).toBe('Le moteur IA ne répond pas.');
    },
  );

  it('reads the result from its JSON text, whole and exact', async () => {
    const entries = Array.from({ length: 5000 }, (_, i) => ({ nom: `fichier-${i}.txt`, taille: i }));
    const results: unknown[] = [
      null,
      0,
      '',
      'Élève « à » 𝄞 \u2028',
      [],
      entries,
      { texte: 'é'.repeat(200_000) },
    ];
    for (const result of results) {
      fakeCore(async () => JSON.stringify(result));
      await expect(invoke('fs_list')).resolves.toEqual(result);
    }
  });

  it.each([
    ['a value that is not text', { model: 'm' }],
    ['text that is not JSON', '{"model":'],
  ])('fails with a French text when the result is %s', async (_kind, answer) => {
    fakeCore(async () => answer as string);
    await expect(invoke('hw_info')).rejects.toThrow(UNREADABLE_RESULT);
  });

  it('completes each call with its own result, in whatever order they finish, and ignores strangers', async () => {
    const post = fakeIpc(async () => undefined);
    const first = invoke('fs_read', { path: 'a' });
    const second = invoke('fs_read', { path: 'b' });
    const [a, b] = post.mock.calls.map(([body]) => (JSON.parse(body) as { call: number }).call);
    window.__zumliDeliver!(
      [],
      [
        [987654, true, '"inconnu"'],
        [b, true, '"B"'],
        [a, false, 'Fichier introuvable.'],
      ],
    );
    await expect(second).resolves.toBe('B');
    await expect(first).rejects.toThrow('Fichier introuvable.');
  });

  it('hands a call its channel messages before its result, both from one delivery', async () => {
    const post = fakeIpc(async () => undefined);
    const seen: unknown[] = [];
    const onToken = new Channel((message) => seen.push(message));
    const reply = invoke('chat', { onToken }).then((result) => {
      seen.push(result);
    });
    const { call } = JSON.parse(post.mock.calls[0][0]) as { call: number };
    window.__zumliDeliver!(
      [
        [onToken.id, 1, 'b'],
        [onToken.id, 0, 'a'],
      ],
      [[call, true, '{"fin":true}']],
    );
    await reply;
    expect(seen).toEqual(['a', 'b', { fin: true }]);
  });

  it('fails with a French text outside the application window', async () => {
    await expect(invoke('hw_info')).rejects.toThrow(CORE_UNREACHABLE);
  });

  it('opens the folder dialog in directory mode with the title', async () => {
    const postMessage = fakeCore(async () => '"/home/ama/projet"');
    await expect(openFolderDialog('Choisir un dossier')).resolves.toBe('/home/ama/projet');
    expect(JSON.parse(postMessage.mock.calls[0][0])).toMatchObject({
      cmd: 'plugin:dialog|open',
      args: { options: { directory: true, multiple: false, title: 'Choisir un dossier' } },
    });
  });
});

describe('before close', () => {
  it('resolves once every handler has finished, even when one fails', async () => {
    const done: string[] = [];
    let finishSlow = () => {};
    const slow = onBeforeClose(
      () =>
        new Promise<void>((resolve) => {
          finishSlow = () => {
            done.push('slow');
            resolve();
          };
        }),
    );
    const failing = onBeforeClose(() => {
      throw new Error('save broke');
    });
    const rejecting = onBeforeClose(() => Promise.reject(new Error('save broke')));
    let closed = false;
    const closing = window.__zumliBeforeClose!().then(() => {
      closed = true;
    });
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(closed).toBe(false);
    finishSlow();
    await closing;
    expect(done).toEqual(['slow']);
    for (const unregister of [slow, failing, rejecting]) unregister();
  });

  it('runs no handler once unregistered, and each registration separately', async () => {
    const handler = vi.fn();
    const first = onBeforeClose(handler);
    const second = onBeforeClose(handler);
    await window.__zumliBeforeClose!();
    expect(handler).toHaveBeenCalledTimes(2);
    first();
    await window.__zumliBeforeClose!();
    expect(handler).toHaveBeenCalledTimes(3);
    second();
    await window.__zumliBeforeClose!();
    expect(handler).toHaveBeenCalledTimes(3);
  });
});

describe('cancelling a call', () => {
  it('posts the cancel with the call number, rejects at once as cancelled and drops later messages', async () => {
    const bodies: string[] = [];
    fakeIpc(async (body) => {
      bodies.push(body);
      return undefined;
    });
    const received: unknown[] = [];
    const onToken = new Channel((message) => received.push(message));
    const stop = new AbortController();
    const call = invoke('chat', { onToken }, { signal: stop.signal });
    window.__zumliDeliver?.([[onToken.id, 0, 'a']]);
    stop.abort();
    const failure = await call.catch((error: unknown) => error);
    expect(isCancelled(failure)).toBe(true);
    expect((failure as Error).message).toBe(CANCELLED_TEXT);
    const sent = JSON.parse(bodies[0]) as { call: number };
    expect(sent.call).toBeGreaterThan(0);
    expect(JSON.parse(bodies[1])).toEqual({ cancel: sent.call });
    window.__zumliDeliver?.([[onToken.id, 1, 'b']], [[sent.call, false, CANCELLED_TEXT]]);
    expect(received).toEqual(['a']);
  });

  it('reads the core’s cancelled completion as a cancel, and other failures as errors', async () => {
    fakeCore(() => Promise.reject(new Error(CANCELLED_TEXT)));
    expect(isCancelled(await invoke('run_command').catch((error: unknown) => error))).toBe(true);
    fakeCore(() => Promise.reject(new Error('Dossier introuvable.')));
    const failure = await invoke('fs_read').catch((error: unknown) => error);
    expect(isCancelled(failure)).toBe(false);
    expect((failure as Error).message).toBe('Dossier introuvable.');
  });

  it('sends nothing for a signal already aborted, and nothing once the call has completed', async () => {
    const post = fakeCore(() => Promise.resolve('7'));
    const stop = new AbortController();
    expect(await invoke('fs_list', {}, { signal: stop.signal })).toBe(7);
    stop.abort();
    expect(post).toHaveBeenCalledTimes(1);
    expect(isCancelled(await invoke('fs_list', {}, { signal: stop.signal }).catch((e: unknown) => e))).toBe(
      true,
    );
    expect(post).toHaveBeenCalledTimes(1);
  });
});
