// Downloads a model through the engine and reports the whole model's progress, the same way wherever a
// download is shown: a model comes in layers, and the percentage, sizes and speed count them all together.
import { Channel } from '../bridge';
import { pullModel, setupStatus } from '../bridge/commands';
import { downloadDetail, DownloadMeter, figuresPercent } from './downloadMeter';

export interface DownloadProgress {
  /** Whole percentage of the model, 0 to 100. */
  percent: number;
  /** "1,2 Go sur 2,5 Go · 14 Mo/s · environ 2 min". */
  detail: string;
}

/**
 * Pulls `model`; messages without sizes (status lines) report nothing. Aborting `options.signal` stops the
 * download; the engine keeps what it has, so a later call resumes it.
 */
export async function downloadModel(
  model: string,
  onProgress: (progress: DownloadProgress) => void,
  options: { signal?: AbortSignal } = {},
): Promise<void> {
  const meter = new DownloadMeter();
  const channel = new Channel((message) => {
    const figures = meter.add(message);
    if (figures) onProgress({ percent: figuresPercent(figures), detail: downloadDetail(figures) });
  });
  await pullModel(model, channel, { signal: options.signal });
}

/** Makes sure the engine holds `model`, downloading it when it does not. */
export async function ensureModel(
  model: string,
  onProgress: (progress: DownloadProgress) => void,
  options: { signal?: AbortSignal } = {},
): Promise<void> {
  const status = await setupStatus(model, { signal: options.signal });
  if (status.model_ready) return;
  await downloadModel(model, onProgress, options);
}
