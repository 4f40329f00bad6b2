// The provisioning run on every page load: engine installed (or repaired), started, model present.
import { Channel } from '../bridge';
import { hwInfo, installEngine, setupStatus, startOllama, type InstallProgress } from '../bridge/commands';
import { MODEL_KEY } from '../storageKeys';
import { ensureModel, progressPercent } from './ensureModel';

export const STATUS_PREPARING = 'Préparation de votre assistant…';
export const STATUS_REPAIRING = 'Réparation du moteur IA…';
export const STATUS_INSTALLING = 'Installation du moteur IA (une seule fois)…';
export const STATUS_INSTALLING_NOW = 'Installation en cours, encore un instant…';
export const STATUS_STARTING = 'Démarrage du moteur IA…';
export const STATUS_DOWNLOADING = 'Téléchargement de votre assistant (une seule fois)…';

export interface SetupView {
  status(text: string): void;
  /** A whole percentage, or null when none is known. */
  progress(percent: number | null): void;
}

/**
 * Runs the sequence once; resolves when the engine and the model are ready, fails with the step's failure
 * (a CancelledError once `signal` aborts: the downloads stop, and the engine keeps a partial model).
 */
export async function runStartSequence(view: SetupView, signal?: AbortSignal): Promise<void> {
  const { model: proposed } = await hwInfo();
  const model = localStorage.getItem(MODEL_KEY) ?? proposed;
  let status = await setupStatus(model, { signal });

  if (status.engine !== 'ok') {
    view.status(status.engine === 'broken' ? STATUS_REPAIRING : STATUS_INSTALLING);
    view.progress(0);
    const onProgress = new Channel<InstallProgress>((message) => {
      if (
        message &&
        typeof message === 'object' &&
        (message as { status?: unknown }).status === 'installing'
      ) {
        view.status(STATUS_INSTALLING_NOW);
        view.progress(null);
        return;
      }
      const percent = progressPercent(message);
      if (percent !== undefined) view.progress(percent);
    });
    await installEngine(onProgress, { signal });
    view.progress(null);
    status = await setupStatus(model, { signal });
  }

  if (!status.ollama_up) {
    view.status(STATUS_STARTING);
    await startOllama({ signal });
  }

  view.status(STATUS_DOWNLOADING);
  await ensureModel(model, (percent) => view.progress(percent), signal);
  localStorage.setItem(MODEL_KEY, model);
}
