// The model that answers: the one prepared for this machine or chosen in the picker, kept in the web view's
// storage, and the models the page names itself.

/** The stored name never changes: users' choice lives under it. */
export const MODEL_KEY = 'zumli.model';
/** Answers when nothing was prepared yet. */
export const DEFAULT_MODEL = 'qwen2.5-coder:14b';
/** Answers picture questions; downloaded on first use. */
export const VISION_MODEL = 'qwen3-vl:4b';

// Each OpenAI-compatible server keeps its own chosen model, beside the local engine's (stored as before).
let serverAddress = '';

/** Which engine answers: the local kind (''), or the OpenAI-compatible server at that base address. */
export function setEngineScope(kind: 'ollama' | 'openai', address: string): void {
  serverAddress = kind === 'openai' ? address : '';
}

/** The engine is an OpenAI-compatible server: its models are listed, never downloaded. */
export function onServer(): boolean {
  return serverAddress !== '';
}

function modelKey(): string {
  return serverAddress === '' ? MODEL_KEY : `${MODEL_KEY}@${serverAddress}`;
}

/** The model that answers, read anew at every use so a model prepared meanwhile applies at once. */
export function currentModel(): string {
  return localStorage.getItem(modelKey()) ?? (onServer() ? '' : DEFAULT_MODEL);
}

/** The model stored as chosen, or null when none was ever prepared. */
export function storedModel(): string | null {
  return localStorage.getItem(modelKey());
}

export function storeModel(name: string): void {
  localStorage.setItem(modelKey(), name);
}
