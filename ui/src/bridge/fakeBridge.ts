// A scripted stand-in for the native core, for page tests. It installs itself where the shell's script
// handler lives, so the real bridge module (serialisation, channel ids, ordered delivery) is exercised.

import { CANCELLED_TEXT } from './index';

export interface FakeCall {
  cmd: string;
  /** The arguments as the core would receive them (channels appear as `{__zumliChannel: id}`). */
  args: Record<string, unknown>;
}

export interface FakeChannel {
  readonly id: number;
  /** Sends the next message in sequence, delivered at once (as the shell flushes before completing). */
  send(message: unknown): void;
  /** Delivers a message with an explicit sequence number, to script overtaking or repeated messages. */
  sendAt(seq: number, message: unknown): void;
}

export interface FakeContext {
  /** The channel passed under `key`; throws when the call carries none. */
  channel(key: string): FakeChannel;
  /** Aborted when the page cancels this call (only calls made with a signal can be cancelled). */
  signal: AbortSignal;
}

export type FakeHandler = (args: Record<string, unknown>, context: FakeContext) => unknown;

export interface FakeBridge {
  readonly calls: FakeCall[];
  /** The names of the calls the page cancelled, in order. */
  readonly cancelled: string[];
  /** The command names called so far, in order. */
  names(): string[];
  /** Answers `cmd` with the handler's result (a thrown error or rejected promise fails the call). */
  on(cmd: string, handler: FakeHandler): FakeBridge;
  /** Answers `cmd` with a fixed result. */
  reply(cmd: string, result: unknown): FakeBridge;
  /** Fails `cmd` with a fixed text. */
  fail(cmd: string, message: string): FakeBridge;
  /** Hands a raw batch to the page's delivery entry point. */
  deliver(batch: unknown): void;
  uninstall(): void;
}

export const UNSCRIPTED = (cmd: string) => `Commande non prévue par le test : ${cmd}`;

function channelId(value: unknown): number | undefined {
  if (value && typeof value === 'object' && '__zumliChannel' in value) {
    const id = (value as { __zumliChannel: unknown }).__zumliChannel;
    if (typeof id === 'number' && Number.isInteger(id) && id > 0) return id;
  }
  return undefined;
}

export function installFakeBridge(): FakeBridge {
  const handlers = new Map<string, FakeHandler>();
  const calls: FakeCall[] = [];
  const sequences = new Map<number, number>();
  const cancelled: string[] = [];
  const running = new Map<number, { cmd: string; abort: AbortController }>();

  const deliver = (batch: unknown, completions?: unknown) => {
    if (!window.__zumliDeliver) throw new Error('the bridge module is not loaded');
    window.__zumliDeliver(batch, completions);
  };

  const makeChannel = (id: number): FakeChannel => ({
    id,
    send(message) {
      const seq = sequences.get(id) ?? 0;
      sequences.set(id, seq + 1);
      deliver([[id, seq, message]]);
    },
    sendAt(seq, message) {
      deliver([[id, seq, message]]);
    },
  });

  const run = async (cmd: string, args: Record<string, unknown>, call: number): Promise<void> => {
    calls.push({ cmd, args });
    const handler = handlers.get(cmd);
    const abort = new AbortController();
    running.set(call, { cmd, abort });
    const context: FakeContext = {
      channel(key) {
        const id = channelId(args[key]);
        if (id === undefined) throw new Error(`no channel under ${key}`);
        return makeChannel(id);
      },
      signal: abort.signal,
    };
    try {
      if (!handler) throw new Error(UNSCRIPTED(cmd));
      const result = await handler(args, context);
      // The shell completes a call with the result's JSON text.
      deliver([], [[call, true, JSON.stringify(result === undefined ? null : result)]]);
    } catch (failure) {
      deliver([], [[call, false, failure instanceof Error ? failure.message : String(failure)]]);
    } finally {
      running.delete(call);
    }
  };

  const postMessage = (body: string): Promise<unknown> => {
    const message = JSON.parse(body) as {
      cmd: string;
      args: Record<string, unknown>;
      call: number;
      cancel?: number;
    };
    if (message.cancel !== undefined) {
      const target = running.get(message.cancel);
      if (target) {
        cancelled.push(target.cmd);
        target.abort.abort();
      }
      return Promise.resolve(undefined);
    }
    // As in the shell, the call completes later, through the deliveries.
    void run(message.cmd, message.args, message.call);
    return Promise.resolve(undefined);
  };

  window.webkit = { messageHandlers: { ipc: { postMessage } } };

  const bridge: FakeBridge = {
    calls,
    cancelled,
    names: () => calls.map((call) => call.cmd),
    on(cmd, handler) {
      handlers.set(cmd, handler);
      return bridge;
    },
    reply(cmd, result) {
      return bridge.on(cmd, () => result);
    },
    fail(cmd, message) {
      return bridge.on(cmd, () => {
        throw new Error(message);
      });
    },
    deliver,
    uninstall() {
      delete window.webkit;
    },
  };
  return bridge;
}

/**
 * What a long command does when the page cancels it: runs until `signal` aborts, then fails with the core's
 * cancelled text (which the page reads as a CancelledError). A handler returns it after its messages.
 */
export function untilCancelled(signal: AbortSignal): Promise<never> {
  return new Promise((_resolve, reject) => {
    const cancel = () => reject(new Error(CANCELLED_TEXT));
    if (signal.aborted) cancel();
    else signal.addEventListener('abort', cancel, { once: true });
  });
}

/** A promise with its settle functions, to hold a scripted command open. */
export function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
