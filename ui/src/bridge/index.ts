// The page's only door to the native core: command calls and channels.
//
// Page -> core: the shell's `ipc` script handler receives `{cmd, args, call}` as a JSON string, `call` being a
// number of the page's own. A message the core cannot take rejects the post's promise with the core's French
// text; otherwise the post's promise resolves with nothing and the call completes later.
// Core -> page: the shell evaluates `window.__zumliDeliver(entries, completions)`: `[channelId, seq, message]`
// triples, then `[call, ok, text]` completions, `text` being the result's JSON text (parsed here) or the
// core's French error. Each channel hands its messages to its handler exactly once and in sequence order,
// holding back any message that overtakes an earlier one; a call's messages all come before its completion.
//
// Cancelling: when a call's AbortSignal aborts, the page posts `{cancel: number}` and the call rejects at once
// with a CancelledError (the core stops the work; its late completion is dropped).

interface IpcHandler {
  postMessage(body: string): Promise<unknown> | undefined;
}

type Delivery = [number, number, unknown];
type Completion = [number, boolean, string];

declare global {
  interface Window {
    webkit?: { messageHandlers?: { ipc?: IpcHandler } };
    __zumliDeliver?: (batch: unknown, completions?: unknown) => void;
    __zumliBeforeClose?: () => Promise<void>;
  }
}

/** Shown when the page runs outside the application window (no native core to answer). */
export const CORE_UNREACHABLE = 'Le cœur de ZUMLI AI est injoignable : redémarrez ZUMLI AI.';

/** Shown when the core's answer is not the JSON text of a result. */
export const UNREADABLE_RESULT = 'La réponse du cœur de ZUMLI AI n’a pas pu être lue.';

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

interface PendingCall {
  resolve: (value: unknown) => void;
  reject: (failure: unknown) => void;
}

/** The calls posted and not completed yet, by their number. */
const pending = new Map<number, PendingCall>();

/** A result as the core hands it: its JSON text. */
function readResult(text: unknown): unknown {
  if (typeof text !== 'string') throw new Error(UNREADABLE_RESULT);
  try {
    return JSON.parse(text);
  } catch {
    throw new Error(UNREADABLE_RESULT);
  }
}

function complete(entry: unknown): void {
  if (!Array.isArray(entry) || entry.length < 3) return;
  const [call, ok, text] = entry as Completion;
  const waiting = pending.get(call);
  if (!waiting) return; // cancelled, or not ours
  pending.delete(call);
  if (ok !== true) {
    waiting.reject(new Error(typeof text === 'string' ? text : UNREADABLE_RESULT));
    return;
  }
  try {
    waiting.resolve(readResult(text));
  } catch (failure) {
    waiting.reject(failure);
  }
}

function deliver(batch: unknown, completions?: unknown): void {
  if (Array.isArray(batch)) {
    for (const entry of batch as unknown[]) {
      if (!Array.isArray(entry) || entry.length < 3) continue;
      const [id, seq, message] = entry as Delivery;
      channels.get(id)?.receive(seq, message);
    }
  }
  if (Array.isArray(completions)) for (const entry of completions as unknown[]) complete(entry);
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
  const call = ++lastCallId;
  try {
    const ipc = typeof window === 'undefined' ? undefined : window.webkit?.messageHandlers?.ipc;
    if (!ipc) throw new Error(CORE_UNREACHABLE);
    if (signal?.aborted) throw new CancelledError();
    const completed = new Promise<unknown>((resolve, reject) => pending.set(call, { resolve, reject }));
    // The post's own promise only ever carries a refusal of the message.
    Promise.resolve(ipc.postMessage(JSON.stringify({ cmd, args, call }))).catch((failure: unknown) =>
      complete([call, false, toError(failure).message]),
    );
    if (!signal) return (await completed) as T;

    const cancelled = new Promise<never>((_, reject) => {
      const onAbort = () => {
        pending.delete(call);
        Promise.resolve(ipc.postMessage(JSON.stringify({ cancel: call }))).catch(() => {});
        reject(new CancelledError());
      };
      signal.addEventListener('abort', onAbort, { once: true });
      stopWatching = () => signal.removeEventListener('abort', onAbort);
    });
    return (await Promise.race([completed, cancelled])) as T;
  } catch (failure) {
    if (isCancelled(failure)) throw failure;
    const error = toError(failure);
    throw error.message === CANCELLED_TEXT ? new CancelledError() : error;
  } finally {
    pending.delete(call);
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
