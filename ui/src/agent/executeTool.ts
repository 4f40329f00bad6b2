import {
  fsDelete,
  fsEdit,
  fsList,
  fsMkdir,
  fsRead,
  fsWrite,
  runCommand,
  type CommandRun,
  type ListingEntry,
} from '../bridge/commands';
import { asText } from '../store/stepText';

export const EMPTY_FOLDER = '(dossier vide)';
export const UNKNOWN_TOOL = 'Outil inconnu : ';
export const EMPTY_OUTPUT = '(vide)';
export const TIMED_OUT = 'délai dépassé';

export const DEFAULT_TIMEOUT_SECS = 60;
export const MIN_TIMEOUT_SECS = 1;
export const MAX_TIMEOUT_SECS = 600;

/**
 * `timeout_seconds` as the limit sent to the core: 60 when unusable, otherwise rounded to whole seconds
 * (the core takes whole numbers only) and kept between 1 and 600.
 */
export function timeoutSecs(value: unknown): number {
  let secs = Number.NaN;
  if (typeof value === 'number') secs = value;
  else if (typeof value === 'string' && value.trim() !== '') secs = Number(value);
  if (Number.isNaN(secs) || secs === 0) return DEFAULT_TIMEOUT_SECS;
  return Math.min(MAX_TIMEOUT_SECS, Math.max(MIN_TIMEOUT_SECS, Math.round(secs)));
}

function listingText(entries: ListingEntry[]): string {
  if (entries.length === 0) return EMPTY_FOLDER;
  return entries.map((e) => (e.dir ? `[dossier] ${e.name}` : `[fichier] ${e.name} (${e.size} o)`)).join('\n');
}

function commandText(run: CommandRun): string {
  const code = run.timed_out ? TIMED_OUT : String(run.code);
  return [
    `code de sortie : ${code}`,
    '--- stdout ---',
    run.stdout || EMPTY_OUTPUT,
    '--- stderr ---',
    run.stderr || EMPTY_OUTPUT,
  ].join('\n');
}

/** A command ran but did not succeed: it exited with a code other than 0, was killed, or ran out of time. */
export function commandFailed(run: CommandRun): boolean {
  return run.timed_out || run.code !== 0;
}

/** What a tool call gave: the text the model reads, and whether the step failed although the call went
 * through (a command that exited with an error or ran out of time). */
export interface ToolOutcome {
  text: string;
  failed: boolean;
}

/**
 * Executes one tool call as executeTool does, and tells whether its outcome is a failure.
 */
export async function executeToolOutcome(
  root: string,
  name: string,
  args: Record<string, unknown>,
  signal?: AbortSignal,
): Promise<ToolOutcome> {
  if (name === 'run_command') {
    const run = await runCommand(root, asText(args.command), timeoutSecs(args.timeout_seconds), { signal });
    return { text: commandText(run), failed: commandFailed(run) };
  }
  return { text: await executeTool(root, name, args, signal), failed: false };
}

/**
 * Executes one tool call inside the work folder through the core and gives the text the model reads.
 * Fails with the core's message when the command fails, or for a tool we do not know; with a
 * CancelledError once `signal` aborts (a running command is then killed).
 */
export async function executeTool(
  root: string,
  name: string,
  args: Record<string, unknown>,
  signal?: AbortSignal,
): Promise<string> {
  const path = asText(args.path);
  const options = { signal };
  switch (name) {
    case 'list_dir':
      return listingText(await fsList(root, path || '.', options));
    case 'read_file':
      return asText(await fsRead(root, path, options));
    case 'write_file': {
      const content = asText(args.content);
      await fsWrite(root, path, content, options);
      return `OK : ${path} écrit (${content.length} caractères).`;
    }
    case 'edit_file':
      return asText(await fsEdit(root, path, asText(args.old), asText(args.new), options));
    case 'make_dir':
      await fsMkdir(root, path, options);
      return `OK : dossier ${path} créé.`;
    case 'delete_path':
      await fsDelete(root, path, options);
      return `OK : ${path} supprimé.`;
    case 'run_command': {
      const run = await runCommand(root, asText(args.command), timeoutSecs(args.timeout_seconds), options);
      return commandText(run);
    }
    default:
      throw new Error(UNKNOWN_TOOL + name);
  }
}
