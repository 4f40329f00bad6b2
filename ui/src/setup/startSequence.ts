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
import { approxBytesOf, RECOMMENDED_MODELS, sameModel } from '../models/catalogue';
import {
  DOWNLOADED_MODELS,
  storedModel,
  storeModel,
  VISION_MODEL,
  type ModelScope,
} from '../models/chosenModel';
import { downloadModel, ensureModel } from '../models/download';
import { downloadDetail, DownloadMeter, figuresPercent, formatBytes } from '../models/downloadMeter';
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

/** A server's failure about its access key (refused, or not kept): Paramètres opens on the key's field. */
export const KEY_PROBLEM = /^Clé d['’]accès/;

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

/** "The engine at 192.168.1.20 does not have « a »: « b », one of its own, answers instead." */
export function remoteModelNotice(wanted: string, used: string, host: string): string {
  return frenchSpacing(
    `Le moteur de ${host} n’a pas « ${wanted} » : « ${used} », l’un de ses modèles, répondra. Rien n’y a été téléchargé.`,
  );
}

/** The consent asked before downloading onto an engine the user did not install here, with the size. */
export function remoteDownloadQuestion(model: string, approxBytes: number | null, host: string): string {
  const size = approxBytes === null ? '' : ` (≈\u00a0${formatBytes(approxBytes)})`;
  return frenchSpacing(
    `Le moteur de ${host} n’a aucun modèle. Le modèle ${model}${size} doit y être téléchargé une seule fois. Télécharger ?`,
  );
}

export const REMOTE_DOWNLOAD_DECLINED = 'Aucun modèle sur le moteur de l’autre ordinateur.';
export const REMOTE_DOWNLOAD_DECLINED_HINT = frenchSpacing(
  'Rien n’a été téléchargé. « Réessayer » pose à nouveau la question, ou choisissez un autre moteur dans les Paramètres.',
);

/** The host part of an engine's base address, as people read it ("192.168.1.20"). */
function hostOf(address: string): string {
  try {
    return new URL(address).hostname.replace(/^\[|\]$/g, '') || address;
  } catch {
    return address;
  }
}

/**
 * Another machine's engine, already answering: the model is one it holds. The stored (or proposed) model
 * when it is there, else one of its own with a notice; a download there only with the user's consent, and
 * only when it holds no model at all.
 */
async function remoteModel(
  view: SetupView,
  status: SetupStatus,
  model: string,
  signal?: AbortSignal,
): Promise<StartResult> {
  if (status.model_ready) {
    storeModel(DOWNLOADED_MODELS, model);
    return { notice: '' };
  }
  const host = hostOf(status.address);
  const listed = (await listModels()).filter((m) => !sameModel(m.name, VISION_MODEL));
  const held = listed.find((m) => sameModel(m.name, model));
  if (held !== undefined) {
    storeModel(DOWNLOADED_MODELS, held.name);
    return { notice: '' };
  }
  // One of the models the app recommends when it holds one, else the first it lists.
  const recommended = RECOMMENDED_MODELS.map((r) => listed.find((m) => sameModel(m.name, r.name))).find(
    (m) => m !== undefined,
  );
  const own = recommended ?? listed[0];
  if (own !== undefined) {
    storeModel(DOWNLOADED_MODELS, own.name);
    return { notice: remoteModelNotice(model, own.name, host) };
  }
  if (!(await view.confirm(remoteDownloadQuestion(model, approxBytesOf(model), host)))) {
    throw new RemoteEngineSilent(status.address, REMOTE_DOWNLOAD_DECLINED, REMOTE_DOWNLOAD_DECLINED_HINT);
  }
  view.progress(0);
  await downloadShown(view, model, downloadModel, signal);
  return { notice: '' };
}

/** Downloads `model` with its progress on the card, then keeps it as the chosen one. */
async function downloadShown(
  view: SetupView,
  model: string,
  download: typeof ensureModel,
  signal?: AbortSignal,
): Promise<void> {
  view.status(STATUS_DOWNLOADING);
  await download(
    model,
    ({ percent, detail }) => {
      view.progress(percent);
      view.detail(detail);
    },
    { signal },
  );
  view.detail(null);
  storeModel(DOWNLOADED_MODELS, model);
}

export interface SetupView {
  status(text: string): void;
  /** A whole percentage, or null when none is known. */
  progress(percent: number | null): void;
  /** Sizes, speed and time left of the download in progress, or null when none runs. */
  detail(text: string | null): void;
  /** Asks before a download the user did not start (onto another machine's engine); true: go ahead. */
  confirm(question: string): Promise<boolean>;
  /** The engine's base address once known, for the details of a failure. */
  engine?(address: string): void;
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
  view.engine?.(status.address);
  if (status.kind === 'openai') {
    // The server keeps its own chosen model, under its address: that is the one to look for.
    const scope = status.address;
    const own = storedModel(scope);
    if (own !== null && own !== model) status = await setupStatus(own, { signal });
    return serverStart(status, scope);
  }

  if (status.remote) {
    if (!status.ollama_up) throw new RemoteEngineSilent(status.address);
    return remoteModel(view, status, model, signal);
  }

  if (!status.ollama_up) {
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

  await downloadShown(view, model, ensureModel, signal);
  return { notice };
}
