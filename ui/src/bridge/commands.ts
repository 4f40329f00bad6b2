// Every command the native core serves, one typed function each: the command's name, its arguments and
// the shape of its result as the core builds them. The rest of the page calls these, never `invoke` itself.
// Every asynchronous command takes `options` last: its `signal` cancels the running call (see `invoke`).
import { Channel, invoke, type InvokeOptions } from '.';

// --- provisioning ---

export interface HardwareInfo {
  /** Whole gibibytes of memory. */
  ram_gb: number;
  /** The model proposed for this machine. */
  model: string;
}

export type EngineState = 'ok' | 'missing' | 'broken';

export interface SetupStatus {
  engine: EngineState;
  ollama_up: boolean;
  model_ready: boolean;
  /** The engine is another machine's: nothing to install or start here. */
  remote: boolean;
  /** The engine's base address, e.g. "http://localhost:11434" or "https://gpu.example.org/v1". */
  address: string;
  /** The engine's protocol: the local engine's own, or an OpenAI-compatible server's. */
  kind: EngineKind;
  /** Why the server does not answer (French, with details), for an OpenAI-compatible server; else empty. */
  problem: string;
}

export type EngineKind = 'ollama' | 'openai';

/** A message of the engine's installation: bytes downloaded so far, then the unpacking. */
export type InstallProgress = { completed: number; total: number } | { status: 'installing' };

export function hwInfo(): Promise<HardwareInfo> {
  return invoke<HardwareInfo>('hw_info');
}

export function setupStatus(model: string, options?: InvokeOptions): Promise<SetupStatus> {
  return invoke<SetupStatus>('setup_status', { model }, options);
}

export async function installEngine(
  onProgress: Channel<InstallProgress>,
  options?: InvokeOptions,
): Promise<void> {
  await invoke('install_engine', { onProgress }, options);
}

export async function startOllama(options?: InvokeOptions): Promise<void> {
  await invoke('start_ollama', {}, options);
}

/** Downloads a model; `onProgress` receives the engine's progress objects as they come. */
export async function pullModel(
  model: string,
  onProgress: Channel<unknown>,
  options?: InvokeOptions,
): Promise<void> {
  await invoke('pull_model', { model, onProgress }, options);
}

// --- settings and models ---

export type FolderName = 'data' | 'engine' | 'models';

export interface CoreSettings {
  /** The engine's protocol in use. */
  engine_kind: EngineKind;
  /** The address saved in the settings file (in use as soon as it is saved); empty: this machine. */
  engine_address: string;
  /** The OpenAI-compatible server's address as saved; empty: none yet. */
  openai_address: string;
  /** The engine's base address in use now. */
  address_in_use: string;
  /** The engine in use is another machine's. */
  remote: boolean;
  /** The host of the address in use. */
  host: string;
  /** OLLAMA_HOST in the environment sets the address, whatever the file says. */
  from_environment: boolean;
  /** A reply is still streaming from the engine used before the last change; it ends there. */
  reply_in_progress: boolean;
  /** A French notice when the settings file could not be used; empty otherwise. */
  notice: string;
  /** The app's folders on this machine; null where there is none to open. */
  folders: Record<FolderName, string | null>;
  /** Folders the model's commands may read besides the tools' own. */
  command_readable: string[];
  /** Whether the model's commands may reach the web. */
  command_network: 'web' | 'off';
}

export interface InstalledModel {
  name: string;
  /** Bytes on disk; 0 when the engine did not say. */
  size: number;
  /** The engine describes the model as taking pictures. */
  vision?: boolean;
}

export function settingsGet(): Promise<CoreSettings> {
  return invoke<CoreSettings>('settings_get');
}

/**
 * Saves the engine address ('' for this machine) and, when given, the engine's protocol and the server's
 * address; gives the settings as they now stand.
 */
export function settingsSet(
  engineAddress: string,
  engineKind?: EngineKind,
  openaiAddress?: string,
): Promise<CoreSettings> {
  const args: Record<string, unknown> = { engineAddress };
  if (engineKind !== undefined) args.engineKind = engineKind;
  if (openaiAddress !== undefined) args.openaiAddress = openaiAddress;
  return invoke<CoreSettings>('settings_set', args);
}

/** Whether the server's access key is held, and whether the desktop's keyring keeps it across restarts. */
export interface EngineKeyStatus {
  saved: boolean;
  keyring: boolean;
}

export function engineKeyStatus(): Promise<EngineKeyStatus> {
  return invoke<EngineKeyStatus>('engine_key_status');
}

/**
 * Hands a server's access key to the core, which keeps it for that address only ('' forgets it); the page
 * keeps no copy. `address` missing: the server in use.
 */
export function engineKeySet(key: string, address?: string): Promise<EngineKeyStatus> {
  const args: Record<string, unknown> = { key };
  if (address !== undefined) args.address = address;
  return invoke<EngineKeyStatus>('engine_key_set', args);
}

/**
 * Looks at a folder chosen for agent mode: fails with a French refusal for the app's own data folder (or one
 * holding it); `warning` is a French sentence to confirm first (the whole home folder), else null.
 */
export function workFolderCheck(root: string): Promise<{ warning: string | null }> {
  return invoke<{ warning: string | null }>('work_folder_check', { root });
}

/** Saves what the model's commands may read and reach; gives the settings as they now stand. */
export function commandSettingsSet(readable: string[], network: 'web' | 'off'): Promise<CoreSettings> {
  return invoke<CoreSettings>('command_settings_set', { readable, network });
}

/**
 * Asks the engine at an address ('' for this machine) for its models; gives how many it holds and their
 * names. `key` missing: the key the core holds for that very address.
 */
export function engineTest(
  address: string,
  kind?: EngineKind,
  key?: string,
): Promise<{ models: number; names?: string[] }> {
  const args: Record<string, unknown> = { address };
  if (kind !== undefined) args.kind = kind;
  if (key !== undefined) args.key = key;
  return invoke<{ models: number; names?: string[] }>('engine_test', args);
}

/** What the engine in use can do: the page offers downloads, documents and pictures by it, not by its kind. */
export interface EngineDescription {
  kind: EngineKind;
  address: string;
  remote: boolean;
  can: { install: boolean; download: boolean; embeddings: boolean; pictures: boolean };
}

export function engineDescribe(options?: InvokeOptions): Promise<EngineDescription> {
  return invoke<EngineDescription>('engine_describe', {}, options);
}

/** The models of the engine in use, in its order. */
export function listModels(): Promise<InstalledModel[]> {
  return invoke<InstalledModel[]>('list_models');
}

export async function openFolder(which: FolderName): Promise<void> {
  await invoke('open_folder', { which });
}

// --- conversation ---

/** One message of a plain chat, as the core accepts it. */
export interface ChatMessage {
  role: string;
  content: string;
  /** Base64 pictures, without a data URL prefix. */
  images?: string[];
}

/** A tool call as the engine gives it (or as recovered from a reply's text). */
export interface ToolCall {
  function: { name?: unknown; arguments?: unknown };
  [key: string]: unknown;
}

/** One message of a conversation with tools, as sent to and received from the engine. */
export interface ToolChatMessage {
  role: string;
  content?: unknown;
  images?: string[];
  tool_calls?: ToolCall[];
  tool_name?: string;
}

/**
 * The figures of the engine's last stream line, those it gave (durations in nanoseconds).
 */
export interface ReplyFigures {
  load_duration?: number;
  prompt_eval_count?: number;
  prompt_eval_duration?: number;
  eval_count?: number;
  eval_duration?: number;
  total_duration?: number;
}

/**
 * Streams a reply: `onToken` receives its text fragments in order; resolves when the reply is complete,
 * with the engine's figures for it (null when it gave none). `numCtx` asks the engine to read that many
 * tokens (a conversation carrying a long document).
 */
export function chat(
  model: string,
  messages: ChatMessage[],
  onToken: Channel<string>,
  options: InvokeOptions & { numCtx?: number } = {},
): Promise<ReplyFigures | null> {
  const args: Record<string, unknown> = { model, messages, onToken };
  if (options.numCtx !== undefined) args.numCtx = options.numCtx;
  return invoke<ReplyFigures | null>('chat', args, { signal: options.signal });
}

/** The tokens `model` reads at once as the engine tells it; null when the engine does not say. */
export async function modelContext(model: string, options?: InvokeOptions): Promise<number | null> {
  const result = await invoke<{ contextLength: number | null }>('model_context', { model }, options);
  return result.contextLength;
}

/** One batch of embeddings, in the order of the texts sent. */
export interface EmbedProgress {
  /** Texts embedded so far, this batch included. */
  done: number;
  total: number;
  vectors: number[][];
}

/** Embeds `texts` with `model`, batch by batch; each batch's vectors arrive on `onProgress`. */
export function embedTexts(
  model: string,
  texts: string[],
  onProgress: Channel<EmbedProgress>,
  options?: InvokeOptions,
): Promise<{ count: number; dimensions: number }> {
  return invoke('embed_texts', { model, texts, onProgress }, options);
}

/**
 * The engine's next message of a conversation with tools; null when its answer holds none. With `onToken`
 * the engine streams and the channel receives the reply's text fragments as they come; the message is the
 * same either way.
 */
export function chatTools(
  model: string,
  messages: ToolChatMessage[],
  tools: readonly unknown[],
  numCtx?: number,
  options: InvokeOptions & { onToken?: Channel<string> } = {},
): Promise<ToolChatMessage | null> {
  const args: Record<string, unknown> = { model, messages, tools };
  if (numCtx !== undefined) args.numCtx = numCtx;
  if (options.onToken) args.onToken = options.onToken;
  return invoke<ToolChatMessage | null>('chat_tools', args, { signal: options.signal });
}

// --- work folder ---

export interface ListingEntry {
  name: string;
  dir: boolean;
  /** Bytes of a plain file; 0 for a folder or a link. */
  size: number;
}

export interface CommandRun {
  /** Null when the command was stopped at its time limit. */
  code: number | null;
  stdout: string;
  stderr: string;
  timed_out: boolean;
  /** The layers that confined it. */
  sandbox: SandboxLayers;
  network: CommandNetwork;
}

/**
 * "namespaces+landlock": every layer (its own namespaces: the system read-only, the home hidden; Landlock
 * inside); "namespaces" or "landlock": one of them only; "none": it could write anywhere the user can.
 */
export type SandboxLayers = 'namespaces+landlock' | 'namespaces' | 'landlock' | 'none';

/** "web": ports 80 and 443 only; "off": no network at all; "open": nothing limits it. */
export type CommandNetwork = 'web' | 'off' | 'open';

/** What protects the commands run in the work folder on this machine. */
export interface CommandSandbox {
  sandbox: SandboxLayers;
  /** The Landlock version in use; 0 for none. */
  abi: number;
  network: CommandNetwork;
}

/** What a file tool would act on: its full path and what is there now. */
export interface FileTarget {
  /** The canonical work folder. */
  root: string;
  /** The absolute path acted on. */
  path: string;
  kind: 'file' | 'folder' | 'link' | 'other' | 'missing';
  /** Bytes of a file; 0 otherwise. */
  size: number;
}

export function fsList(root: string, path: string, options?: InvokeOptions): Promise<ListingEntry[]> {
  return invoke<ListingEntry[]>('fs_list', { root, path }, options);
}

export function fsRead(root: string, path: string, options?: InvokeOptions): Promise<string> {
  return invoke<string>('fs_read', { root, path }, options);
}

export async function fsWrite(
  root: string,
  path: string,
  content: string,
  options?: InvokeOptions,
): Promise<void> {
  await invoke('fs_write', { root, path, content }, options);
}

/** Replaces `old` by `replacement` in a file; gives the core's confirmation sentence. */
export function fsEdit(
  root: string,
  path: string,
  old: string,
  replacement: string,
  options?: InvokeOptions,
): Promise<string> {
  return invoke<string>('fs_edit', { root, path, old, new: replacement }, options);
}

export function fsTarget(root: string, path: string, options?: InvokeOptions): Promise<FileTarget> {
  return invoke<FileTarget>('fs_target', { root, path }, options);
}

export async function fsMkdir(root: string, path: string, options?: InvokeOptions): Promise<void> {
  await invoke('fs_mkdir', { root, path }, options);
}

export async function fsDelete(root: string, path: string, options?: InvokeOptions): Promise<void> {
  await invoke('fs_delete', { root, path }, options);
}

/** Runs a shell command in `root`; `timeoutSecs` must be a whole number of seconds (the core refuses others). */
export function runCommand(
  root: string,
  command: string,
  timeoutSecs?: number,
  options?: InvokeOptions,
): Promise<CommandRun> {
  const args: Record<string, unknown> = { root, command };
  if (timeoutSecs !== undefined) args.timeoutSecs = timeoutSecs;
  return invoke<CommandRun>('run_command', args, options);
}

export function commandSandbox(): Promise<CommandSandbox> {
  return invoke<CommandSandbox>('command_sandbox');
}

// --- window ---

/** Opens the native folder chooser; gives the chosen folder's absolute path, or null when cancelled. */
export function openFolderDialog(title: string): Promise<string | null> {
  return invoke<string | null>('plugin:dialog|open', {
    options: { directory: true, multiple: false, title },
  });
}

export interface SaveFileOptions {
  title: string;
  /** The file name proposed in the dialog. */
  defaultName: string;
  /** The dialog's file type choices, e.g. `{ name: 'Markdown', extensions: ['md'] }`. */
  filters: { name: string; extensions: string[] }[];
}

/**
 * Opens the native save dialog (which asks before replacing a file) and writes `contents` to the chosen file
 * as one whole; gives the file's path, or null when the user cancelled. Rejects with the core's French text
 * when the file cannot be written.
 */
export function saveFileDialog(options: SaveFileOptions, contents: string): Promise<string | null> {
  return invoke<string | null>('plugin:dialog|save', { options, contents });
}

// --- documents ---

/** What a document is cut into: pages of a PDF, slides, sheets, chapters, or nothing ("whole"). */
export type DocumentPartKind = 'page' | 'slide' | 'sheet' | 'chapter' | 'whole';

export interface DocumentPart {
  kind: DocumentPartKind;
  /** Page, slide, sheet or chapter number from 1; 0 for a document without parts. */
  number: number;
  /** A sheet's name; empty otherwise. */
  name: string;
  /** The part's text: paragraphs, "# " headings, "- " list items, "| a | b |" table rows. */
  text: string;
  /** Read from the picture of a scanned page. */
  ocr: boolean;
}

export interface ReadDocumentResult {
  /** "pdf", "docx", "odt", "rtf", "xlsx", "ods", "csv", "pptx", "odp", "html" or "epub". */
  type: string;
  /** Pages, slides, sheets or chapters; 0 when the format has none. */
  pages: number;
  parts: DocumentPart[];
}

/** Starts handing a file of `size` bytes to the core; gives the upload's number. */
export function documentUploadBegin(size: number): Promise<{ upload: number }> {
  return invoke<{ upload: number }>('document_upload_begin', { size });
}

/** Appends one piece (base64) of the file to the upload. */
export async function documentUploadChunk(
  upload: number,
  data: string,
  options?: InvokeOptions,
): Promise<void> {
  await invoke('document_upload_chunk', { upload, data }, options);
}

/** Forgets an upload that will not be read. */
export async function documentUploadDiscard(upload: number): Promise<void> {
  await invoke('document_upload_discard', { upload });
}

/**
 * Reads the uploaded file (its original `name` tells the format) into text; `onProgress` receives the share
 * done, from 0 to 1. The upload is used up whatever the outcome.
 */
export function readDocument(
  upload: number,
  name: string,
  onProgress: Channel<{ progress: number }>,
  options?: InvokeOptions,
): Promise<ReadDocumentResult> {
  return invoke<ReadDocumentResult>('read_document', { upload, name, onProgress }, options);
}

// --- the desktop's secret store ---

/** Whether a Secret Service answers (false also when the core cannot tell). */
export async function secretAvailable(options?: InvokeOptions): Promise<boolean> {
  const result = await invoke<{ available: boolean }>('secret_available', {}, options);
  return result.available;
}

/** Keeps `secret` under `name` in the desktop's keyring; `label` is what its keyring manager shows. */
export async function storeSecret(
  name: string,
  label: string,
  secret: string,
  options?: InvokeOptions,
): Promise<void> {
  await invoke('secret_store', { name, label, secret }, options);
}

/** The secret kept under `name`, or null when there is none; fails when no Secret Service answers. */
export function lookupSecret(name: string, options?: InvokeOptions): Promise<string | null> {
  return invoke<string | null>('secret_lookup', { name }, options);
}

/** PBKDF2-HMAC-SHA-256 of `password` over `salt` (padded base64), 32 bytes in padded base64, computed by
 * the core off the window's thread. */
export function derivePasswordKey(
  password: string,
  salt: string,
  iterations: number,
  options?: InvokeOptions,
): Promise<string> {
  return invoke<string>('derive_password_key', { password, salt, iterations }, options);
}

/** Removes the secret kept under `name` (nothing kept is not an error). */
export async function removeSecret(name: string, options?: InvokeOptions): Promise<void> {
  await invoke('secret_remove', { name }, options);
}
