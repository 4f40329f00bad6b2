// How much of the model's memory a conversation may fill: the context length the engine reports for the
// model (cached per model), a share kept for the answer, and the choice between sending documents whole or
// only their passages that answer the question.
import { modelContext } from '../bridge/commands';

/** French text averages about four characters a token; three keeps the estimate on the safe side. */
export const CHARS_PER_TOKEN = 3;
/** The engine's own default when it cannot say. */
export const DEFAULT_CONTEXT = 4096;
/** The most the app asks the engine to read: larger contexts cost memory a desktop rarely has. */
export const WORKING_CONTEXT_MAX = 32768;
/** At most this many passages go with one question. */
export const MAX_PASSAGES = 8;

export function estimateTokens(text: string): number {
  return Math.ceil(text.length / CHARS_PER_TOKEN);
}

/** Tokens kept free for the answer. */
export function answerReserve(context: number): number {
  return Math.max(512, Math.floor(context / 4));
}

/** Tokens left for documents once the conversation and the answer have theirs. */
export function documentRoom(context: number, conversationTokens: number): number {
  return Math.max(0, context - answerReserve(context) - conversationTokens);
}

/** Documents go whole when all of them fit in the room left; otherwise through their passages. */
export function documentsFitWhole(
  context: number,
  conversationTokens: number,
  documentTokens: number,
): boolean {
  return documentTokens <= documentRoom(context, conversationTokens);
}

const contexts = new Map<string, number>();

/**
 * The context the app works with for `model`: what the engine reports, at most WORKING_CONTEXT_MAX. Kept per
 * model once known; an engine that cannot say gives DEFAULT_CONTEXT (not kept, so it is asked again).
 */
export async function workingContext(model: string, signal?: AbortSignal): Promise<number> {
  const known = contexts.get(model);
  if (known !== undefined) return known;
  let reported: number | null = null;
  try {
    reported = await modelContext(model, { signal });
  } catch (failure) {
    signal?.throwIfAborted();
    void failure;
    return DEFAULT_CONTEXT;
  }
  if (reported === null || reported <= 0) return DEFAULT_CONTEXT;
  const context = Math.min(reported, WORKING_CONTEXT_MAX);
  contexts.set(model, context);
  return context;
}

/** Forgets the known context lengths (the engine changed, or a test starts afresh). */
export function forgetContexts(): void {
  contexts.clear();
}
