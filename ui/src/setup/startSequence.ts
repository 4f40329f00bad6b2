// The provisioning run on every page load: an engine that already answers is used as it is; otherwise the
// engine of this machine is installed (or repaired) and started; then the model is made present.
import { Channel } from '../bridge';
import {
  hwInfo,
  installEngine,
  listModels,
  setupStatus,
  startOllama,
  type InstallProgress,
  type SetupStatus,
} from '../bridge/commands';
import { DOWNLOADED_MODELS, storedModel, storeModel, type ModelScope } from '../models/chosenModel';
import { ensureModel } from '../models/download';
import { downloadDetail, DownloadMeter, figuresPercent } from '../models/downloadMeter';
import { frenchSpacing } from '../theme/typography';

export const STATUS_PREPARING = 'Préparation de votre assistant…';
export const STATUS_REPAIRING = 'Réparation du moteur IA…';
export const STATUS_INSTALLING = 'Installation du moteur IA (une seule fois)…';
export const STATUS_INSTALLING_NOW = 'Installation en cours, encore un instant…';
export const STATUS_STARTING = 'Démarrage du moteur IA…';
export const STATUS_DOWNLOADING = 'Téléchargement de votre assistant (une seule fois)…';

/** Another machine's engine that does not answer: nothing here can start it. */
export function remoteSilentText(address: string): string {
  return `Le moteur IA ne répond pas à l'adresse ${address}.`;
}
export const REMOTE_SILENT_HINT =
  'Vérifiez que cet ordinateur est allumé et joignable, ou changez d’adresse dans les Paramètres.';

/** What to check when an OpenAI-compatible server does not take the start: its address, its key, its models. */
export const SERVER_HINT = 'Vérifiez l’adresse du serveur et sa clé d’accès dans les Paramètres.';

/** The failure of a start whose engine is another machine's and does not answer (or a server not ready). */
export class RemoteEngineSilent extends Error {
  constructor(
    readonly address: string,
    message = remoteSilentText(address),
    /** What the user can check, shown under the message. */
    readonly hint = REMOTE_SILENT_HINT,
  ) {
    super(message);
    this.name = 'RemoteEngineSilent';
  }
}

export const SERVER_NO_MODEL = 'Ce serveur ne propose aucun modèle.';

/**
 * An OpenAI-compatible server has nothing to install, start or download: it must answer and list the model
 * chosen for it; a model it no longer lists gives way to the first it does.
 */
async function serverStart(status: SetupStatus, scope: ModelScope): Promise<StartResult> {
  if (!status.ollama_up) {
    throw new RemoteEngineSilent(
      status.address,
      status.problem || remoteSilentText(status.address),
      SERVER_HINT,
    );
  }
  const chosen = storedModel(scope);
  if (chosen !== null && status.model_ready) return { notice: '' };
  const listed = await listModels();
  if (chosen !== null && listed.some((m) => m.name === chosen)) return { notice: '' };
  const first = listed[0];
  if (first === undefined) throw new RemoteEngineSilent(status.address, SERVER_NO_MODEL, SERVER_HINT);
  storeModel(scope, first.name);
  return { notice: chosen === null ? '' : modelFallbackNotice(chosen, first.name) };
}

export function modelFallbackNotice(removed: string, replacement: string): string {
  return frenchSpacing(
    `Le modèle « ${removed} » n’est plus sur le moteur IA : « ${replacement} » le remplace.`,
  );
}

export interface SetupView {
  status(text: string): void;
  /** A whole percentage, or null when none is known. */
  progress(percent: number | null): void;
  /** Sizes, speed and time left of the download in progress, or null when none runs. */
  detail(text: string | null): void;
}

export interface StartResult {
  /** A French notice for the main screen (a chosen model that left the engine); empty otherwise. */
  notice: string;
}

/**
 * Runs the sequence once; resolves when the engine and the model are ready, fails with the step's failure
 * (a CancelledError once `signal` aborts: the downloads stop, and the engine keeps a partial model).
 */
export async function runStartSequence(view: SetupView, signal?: AbortSignal): Promise<StartResult> {
  const { model: proposed } = await hwInfo();
  // The local engine's choice is read first; the engine's answer says whether a server's applies instead.
  const chosen = storedModel(DOWNLOADED_MODELS);
  let model = chosen ?? proposed;
  let status = await setupStatus(model, { signal });
  if (status.kind === 'openai') {
    // The server keeps its own chosen model, under its address: that is the one to look for.
    const scope = status.address;
    const own = storedModel(scope);
    if (own !== null && own !== model) status = await setupStatus(own, { signal });
    return serverStart(status, scope);
  }

  if (!status.ollama_up) {
    if (status.remote) throw new RemoteEngineSilent(status.address);
    let up = false;
    if (status.engine !== 'ok') {
      view.status(status.engine === 'broken' ? STATUS_REPAIRING : STATUS_INSTALLING);
      view.progress(0);
      const meter = new DownloadMeter();
      const onProgress = new Channel<InstallProgress>((message) => {
        if (
          message &&
          typeof message === 'object' &&
          (message as { status?: unknown }).status === 'installing'
        ) {
          view.status(STATUS_INSTALLING_NOW);
          view.progress(null);
          view.detail(null);
          return;
        }
        const figures = meter.add(message);
        if (figures === null) return;
        view.progress(figuresPercent(figures));
        view.detail(downloadDetail(figures));
      });
      await installEngine(onProgress, { signal });
      view.progress(null);
      view.detail(null);
      up = (await setupStatus(model, { signal })).ollama_up;
    }
    if (!up) {
      view.status(STATUS_STARTING);
      await startOllama({ signal });
    }
  }

  // A model chosen in the picker and since removed from the engine gives way to this machine's own choice.
  let notice = '';
  if (chosen !== null && chosen !== proposed) {
    const now = status.ollama_up ? status : await setupStatus(chosen, { signal });
    if (!now.model_ready) {
      notice = modelFallbackNotice(chosen, proposed);
      model = proposed;
    }
  }

  view.status(STATUS_DOWNLOADING);
  await ensureModel(
    model,
    ({ percent, detail }) => {
      view.progress(percent);
      view.detail(detail);
    },
    { signal },
  );
  view.detail(null);
  storeModel(DOWNLOADED_MODELS, model);
  return { notice };
}
