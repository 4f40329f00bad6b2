// What leaves the app: one conversation as Markdown or as its stored record, and the whole history of an
// account as one versioned JSON document.
import { documentSummary, sourceLabel } from '../store/attachmentText';
import { stepLabel } from '../store/stepText';
import type { AttachmentRecord, ConversationRecord, SourceRecord, StepStatus } from '../store/records';

export const HISTORY_FORMAT = 'zumli-history';
export const HISTORY_VERSION = 1;

export const USER_HEADING = '**Vous**';
export const ASSISTANT_HEADING = '**ZUMLI AI**';

const STEP_MARK: Record<StepStatus, string> = {
  wait: 'en attente',
  run: 'en cours',
  ok: 'fait',
  err: 'échec',
  denied: 'refusé',
};

export const PASSAGES_HEADING = 'Passages des documents envoyés avec la question\u202f:';

/** "- Pièce jointe : Rapport.pdf (PDF · 120 pages)"; a picture or a text file by its name alone. */
function attachmentLine(att: AttachmentRecord): string {
  const kind = att.kind === 'document' ? ` (${documentSummary(att)})` : '';
  return `- Pièce jointe\u202f: ${att.name}${kind}`;
}

/** A passage sent to the model, quoted under its citation. */
function sourceQuote(source: SourceRecord): string {
  const body = source.heading ? `${source.heading}\n\n${source.text}` : source.text;
  const quoted = body.split('\n').map((line) => (line === '' ? '>' : `> ${line}`));
  return [`> **${sourceLabel(source)}**`, '>', ...quoted].join('\n');
}

/** One conversation as Markdown: its title, then each turn under "Vous" or "ZUMLI AI". */
export function conversationMarkdown(conversation: ConversationRecord): string {
  const blocks = [`# ${conversation.title}`];
  for (const message of conversation.msgs) {
    blocks.push(message.role === 'user' ? USER_HEADING : ASSISTANT_HEADING);
    const atts = message.atts ?? [];
    if (atts.length > 0) blocks.push(atts.map(attachmentLine).join('\n'));
    const steps = message.steps ?? [];
    if (steps.length > 0) {
      blocks.push(
        steps.map((s) => `- ${stepLabel(s).replace(/\s+/g, ' ')} (${STEP_MARK[s.status]})`).join('\n'),
      );
    }
    if (message.content !== '') blocks.push(message.content);
    const sources = message.sources ?? [];
    if (sources.length > 0) blocks.push(PASSAGES_HEADING, ...sources.map(sourceQuote));
  }
  return `${blocks.join('\n\n')}\n`;
}

/** The stored record as it is, indented for reading. */
export function conversationJson(conversation: ConversationRecord): string {
  return `${JSON.stringify(conversation, null, 2)}\n`;
}

/** Every conversation of an account, in one document that an import reads back. */
export function historyJson(conversations: readonly ConversationRecord[]): string {
  return `${JSON.stringify({ format: HISTORY_FORMAT, version: HISTORY_VERSION, conversations })}\n`;
}

// Characters some file systems refuse in a name, and control characters.
// eslint-disable-next-line no-control-regex
const UNSAFE_NAME = /[\\/:*?"<>|\u0000-\u001f\u007f]+/g;
export const FILE_NAME_MAX = 80;

/** A file name proposed in the save dialog: the title without characters file systems refuse, and the extension. */
export function exportFileName(title: string, extension: string): string {
  const base = title
    .replace(UNSAFE_NAME, ' ')
    .replace(/\s+/g, ' ')
    .trim()
    .replace(/^\.+/, '')
    .slice(0, FILE_NAME_MAX);
  return `${base.trim() || 'conversation'}.${extension}`;
}

/** "zumli-historique-2026-10-15.json", from the local date. */
export function historyFileName(now: Date): string {
  const two = (n: number) => String(n).padStart(2, '0');
  return `zumli-historique-${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}.json`;
}

/** Said with every export: the history is encrypted on this computer, the file people save is not. */
export const EXPORT_NOT_ENCRYPTED =
  "Le fichier exporté n'est pas chiffré\u202f: toute personne qui l'ouvre peut lire ces conversations.";
/** The native save dialog's title says it too, since that dialog cannot hold a sentence of its own. */
export const NOT_ENCRYPTED_TITLE = ' (fichier non chiffré)';
