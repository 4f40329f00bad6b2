// Makes sure the engine holds a model, downloading it when needed and reporting whole percentages.
import { Channel } from '../bridge';
import { pullModel, setupStatus } from '../bridge/commands';

/**
 * The whole percentage of a progress message with a non-zero numeric `total` and a numeric `completed`
 * (zero included), rounded to the nearest integer with halves upward; undefined for any other message.
 * Not clamped: a `completed` beyond `total` gives more than 100.
 */
export function progressPercent(message: unknown): number | undefined {
  if (!message || typeof message !== 'object') return undefined;
  const { total, completed } = message as { total?: unknown; completed?: unknown };
  if (typeof total !== 'number' || total === 0 || typeof completed !== 'number') return undefined;
  return Math.round((completed * 100) / total);
}

/**
 * `options.onMessage`, when given, also receives every progress message as the engine sent it. Aborting
 * `options.signal` stops the download; the engine keeps what it has, so a later call resumes it.
 */
export async function ensureModel(
  model: string,
  onPercent: (percent: number) => void,
  options: { signal?: AbortSignal; onMessage?: (message: unknown) => void } = {},
): Promise<void> {
  const { signal, onMessage } = options;
  const status = await setupStatus(model, { signal });
  if (status.model_ready) return;
  const onProgress = new Channel((message) => {
    const percent = progressPercent(message);
    if (percent !== undefined) onPercent(percent);
    onMessage?.(message);
  });
  await pullModel(model, onProgress, { signal });
}
