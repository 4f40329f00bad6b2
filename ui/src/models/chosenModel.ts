// The model that answers: the one prepared for this machine or chosen in the picker, kept in the web view's
// storage, and the models the page names itself.
import type { EngineDescription } from '../bridge/commands';

/** The stored name never changes: users' choice lives under it. */
export const MODEL_KEY = 'zumli.model';
/** Answers when nothing was prepared yet. */
export const DEFAULT_MODEL = 'qwen2.5-coder:14b';
/** Answers picture questions; downloaded on first use. */
export const VISION_MODEL = 'qwen3-vl:4b';

/** What the page knows of the engine in use: where it is and what it can do (never which kind it is). */
export type EngineAbilities = Pick<EngineDescription, 'address' | 'remote' | 'can'>;

/**
 * Where the chosen model is kept. Engines whose models the app downloads share one choice (stored under the
 * bare key, as always); a server that only lists its own models keeps its own, under its address.
 */
export type ModelScope = string;

/** The scope of the engines whose models the app downloads. */
export const DOWNLOADED_MODELS: ModelScope = '';

export function modelScope(engine: Pick<EngineAbilities, 'address' | 'can'>): ModelScope {
  return engine.can.download ? DOWNLOADED_MODELS : engine.address;
}

function modelKey(scope: ModelScope): string {
  return scope === DOWNLOADED_MODELS ? MODEL_KEY : `${MODEL_KEY}@${scope}`;
}

/** The model that answers, read anew at every use so a model prepared meanwhile applies at once. */
export function currentModel(scope: ModelScope): string {
  return localStorage.getItem(modelKey(scope)) ?? (scope === DOWNLOADED_MODELS ? DEFAULT_MODEL : '');
}

/** The model stored as chosen, or null when none was ever prepared. */
export function storedModel(scope: ModelScope): string | null {
  return localStorage.getItem(modelKey(scope));
}

export function storeModel(scope: ModelScope, name: string): void {
  localStorage.setItem(modelKey(scope), name);
}
