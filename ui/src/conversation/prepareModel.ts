// A model the app names itself (the vision model, the documents' embedding model), made present with the
// user's consent before a turn uses it.
import { CancelledError, isCancelled } from '../bridge';
import { setupStatus } from '../bridge/commands';
import { downloadModel } from '../models/download';
import type { ModelPurpose } from './question';
import type { TurnContext } from './turn';

/**
 * Makes a model the app names itself (the vision model, the documents' embedding model) present with the
 * user's consent: 'declined' when the user said no, 'cancelled' when the user stopped the download with its
 * own "Annuler" (the engine keeps the part it has, unused until the model is complete). The question and the
 * download's progress are shown in the reply through the context. Aborting `signal` (the reply's stop button)
 * takes the question or the download away and throws a CancelledError.
 */
export async function prepareModel(
  host: TurnContext,
  id: string,
  model: string,
  approxBytes: number,
  purpose: ModelPurpose,
  signal?: AbortSignal,
): Promise<'ready' | 'declined' | 'cancelled'> {
  const status = await setupStatus(model, { signal });
  if (status.model_ready) return 'ready';
  const download = await new Promise<boolean>((answer) => {
    signal?.addEventListener('abort', () => answer(false), { once: true });
    host.ask({ conversationId: id, phase: 'ask', approxBytes, answer, purpose });
  });
  if (signal?.aborted) {
    host.ask(null);
    throw new CancelledError();
  }
  if (!download) {
    host.ask(null);
    return 'declined';
  }
  const stop = new AbortController();
  const cancel = () => stop.abort();
  signal?.addEventListener('abort', cancel, { once: true });
  const show = (percent: number | null, detail: string | null) =>
    host.ask({ conversationId: id, phase: 'download', percent, detail, cancel, purpose });
  show(0, null);
  try {
    await downloadModel(model, (progress) => show(progress.percent, progress.detail), {
      signal: stop.signal,
    });
  } catch (failure) {
    if (isCancelled(failure) && !signal?.aborted) return 'cancelled';
    throw failure;
  } finally {
    signal?.removeEventListener('abort', cancel);
    host.ask(null);
  }
  return 'ready';
}
