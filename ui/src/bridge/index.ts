// The page's only door to the native core: command calls and channels.
//
// Page -> core: the shell's `ipc` script handler receives `{cmd, args}` as a JSON string and answers the
// returned promise. Core -> page: the shell evaluates `window.__zumliDeliver(batch)` with
// `[channelId, seq, message]` triples; each channel hands its messages to its handler exactly once and in
// sequence order, holding back any message that overtakes an earlier one.
//
// Cancelling: a call given an AbortSignal carries a page-chosen `call` number; when the signal aborts, the
// page posts `{cancel: number}` and the call rejects at once with a CancelledError (the core stops the work
// and completes the call with its cancelled text, which is also read as a CancelledError).

interface IpcHandler {
  postMessage(body: string): Promise<unknown>;
}

type Delivery = [number, number, unknown];

declare global {
  interface Window {
    webkit?: { messageHandlers?: { ipc?: IpcHandler } };
    __zumliDeliver?: (batch: unknown) => void;
    __zumliBeforeClose?: () => Promise<void>;
  }
}

/** Shown when the page runs outside the application window (no native core to answer). */
export const CORE_UNREACHABLE = 'Le cœur de ZUMLI AI est injoignable : redémarrez ZUMLI AI.';

/** The core's text for a call cancelled at the page's request. */
export const CANCELLED_TEXT = 'Opération annulée.';

/** A call that ended because it was cancelled: not an error, nothing to show. */
export class CancelledError extends Error {
  constructor() {
    super(CANCELLED_TEXT);
    this.name = 'CancelledError';
  }
}

export function isCancelled(failure: unknown): failure is CancelledError {
  return failure instanceof CancelledError;
}

/** Turns any failure value into an Error whose message is the text to show unchanged. */
export function toError(failure: unknown): Error {
  if (failure instanceof Error) return failure;
  if (typeof failure === 'string') return new Error(failure);
  if (
    failure &&
    typeof failure === 'object' &&
    typeof (failure as { message?: unknown }).message === 'string'
  ) {
    return new Error((failure as { message: string }).message);
  }
  return new Error(String(failure));
}

/** The text of a failure, as the page shows it. */
export function errorText(failure: unknown): string {
  return toError(failure).message;
}

const channels = new Map<number, Channel<never>>();
let lastChannelId = 0;

/** A one-way ordered stream of messages from a running command to the page. */
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;
  private next = 0;
  private readonly held = new Map<number, unknown>();

  constructor(handler: (message: T) => void = () => {}) {
    this.id = ++lastChannelId;
    this.onmessage = handler;
    channels.set(this.id, this as Channel<never>);
  }

  /** How the channel travels as a command argument. */
  toJSON(): { __zumliChannel: number } {
    return { __zumliChannel: this.id };
  }

  /** @internal Called by the delivery entry point only. */
  receive(seq: number, message: unknown): void {
    if (!Number.isSafeInteger(seq) || seq < this.next || this.held.has(seq)) return;
    this.held.set(seq, message);
    while (this.held.has(this.next)) {
      const ready = this.held.get(this.next) as T;
      this.held.delete(this.next);
      this.next += 1;
      try {
        this.onmessage(ready);
      } catch (error) {
        // A faulty handler must not stop the messages that follow.
        console.error('channel handler failed', error);
      }
    }
  }
}

function deliver(batch: unknown): void {
  if (!Array.isArray(batch)) return;
  for (const entry of batch as unknown[]) {
    if (!Array.isArray(entry) || entry.length < 3) continue;
    const [id, seq, message] = entry as Delivery;
    channels.get(id)?.receive(seq, message);
  }
}

if (typeof window !== 'undefined') window.__zumliDeliver = deliver;

function channelsIn(args: Record<string, unknown>): Channel<never>[] {
  return Object.values(args).filter((value): value is Channel<never> => value instanceof Channel);
}

export interface InvokeOptions {
  /** Aborting it cancels the running call: the promise rejects at once with a CancelledError. */
  signal?: AbortSignal;
}

let lastCallId = 0;

/**
 * Calls a core command. Resolves with its JSON result (`null` for no data); rejects with an Error whose
 * message is the core's French text, or with a CancelledError once `options.signal` aborts.
 */
export async function invoke<T = unknown>(
  cmd: string,
  args: Record<string, unknown> = {},
  options: InvokeOptions = {},
): Promise<T> {
  const { signal } = options;
  let stopWatching = () => {};
  try {
    const ipc = typeof window === 'undefined' ? undefined : window.webkit?.messageHandlers?.ipc;
    if (!ipc) throw new Error(CORE_UNREACHABLE);
    if (signal?.aborted) throw new CancelledError();
    if (!signal) return (await ipc.postMessage(JSON.stringify({ cmd, args }))) as T;

    const call = ++lastCallId;
    const reply = ipc.postMessage(JSON.stringify({ cmd, args, call }));
    // Once cancelled, the late completion is of no interest to anyone.
    reply.catch(() => {});
    const cancelled = new Promise<never>((_, reject) => {
      const onAbort = () => {
        ipc.postMessage(JSON.stringify({ cancel: call })).catch(() => {});
        reject(new CancelledError());
      };
      signal.addEventListener('abort', onAbort, { once: true });
      stopWatching = () => signal.removeEventListener('abort', onAbort);
    });
    return (await Promise.race([reply, cancelled])) as T;
  } catch (failure) {
    if (isCancelled(failure)) throw failure;
    const error = toError(failure);
    throw error.message === CANCELLED_TEXT ? new CancelledError() : error;
  } finally {
    stopWatching();
    // The shell delivers every message of a call before completing it: the call's channels are done. A
    // cancelled call's channels are done too: what still arrives for them is dropped.
    for (const channel of channelsIn(args)) channels.delete(channel.id);
  }
}

type BeforeCloseHandler = () => unknown;
const beforeCloseHandlers = new Set<BeforeCloseHandler>();

/**
 * Work to finish before the window closes (a last save): the shell awaits `window.__zumliBeforeClose()`
 * for a few seconds before the page is unloaded. Every registered handler runs; one that throws or rejects
 * does not hold back the others. Gives the function that unregisters the handler.
 */
export function onBeforeClose(handler: BeforeCloseHandler): () => void {
  // A wrapper per registration, so registering the same function twice needs two unregistrations.
  const entry: BeforeCloseHandler = () => handler();
  beforeCloseHandlers.add(entry);
  return () => {
    beforeCloseHandlers.delete(entry);
  };
}

async function beforeClose(): Promise<void> {
  await Promise.allSettled([...beforeCloseHandlers].map(async (handler) => handler()));
}

if (typeof window !== 'undefined') window.__zumliBeforeClose = beforeClose;
