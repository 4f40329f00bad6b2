// Reading a history file back: every record is checked before anything is kept, and the first fault is told
// in a sentence that names the record; then the records are merged into the account's list by id.
import type {
  AttachmentRecord,
  DocumentIndexRecord,
  PassageRecord,
  SourceRecord,
  ConversationRecord,
  MessageRecord,
  StepRecord,
  StepStatus,
} from '../store/records';
import { HISTORY_FORMAT, HISTORY_VERSION } from './exportFormats';

/** Largest file read: a history holds pictures, but not without bound. */
export const IMPORT_MAX_BYTES = 256 * 1024 * 1024;
export const TITLE_LIMIT = 500;
const ID_LIMIT = 100;
const STATUSES: readonly StepStatus[] = ['wait', 'run', 'ok', 'err', 'denied'];
const IMAGE_DATA = /^data:image\/(jpeg|png|gif|webp);base64,[A-Za-z0-9+/=]*$/;

export const NOT_JSON = "Ce fichier n'est pas un historique ZUMLI AI : son contenu n'est pas du JSON valide.";
export const WRONG_FORMAT = "Ce fichier n'est pas un historique ZUMLI AI.";
export const TOO_LARGE = 'Ce fichier est trop volumineux pour être importé (256 Mo au plus).';
export const NOTHING_IMPORTED = "Rien n'a été importé.";
export const NO_CONVERSATIONS = "Ce fichier d'historique ne contient pas de liste de conversations.";

export function wrongVersion(version: unknown): string {
  return `Cet historique est au format ${JSON.stringify(version) ?? '?'}, que cette version de ZUMLI AI ne sait pas lire (format ${HISTORY_VERSION} attendu).`;
}

export type ImportResult = { ok: true; conversations: ConversationRecord[] } | { ok: false; error: string };

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const isText = (value: unknown, limit = Infinity): value is string =>
  typeof value === 'string' && value.length <= limit;

// Each fault is the end of a sentence that starts with the record's name.

/** The fault of an attachment, or null. */
function attachmentFault(value: unknown): string | null {
  if (!isObject(value)) return "n'est pas un objet";
  if (!isText(value.name) || value.name === '') return "n'a pas de nom";
  if (value.kind !== 'image' && value.kind !== 'text' && value.kind !== 'document')
    return 'a un type inconnu';
  if (!isText(value.data)) return "n'a pas de contenu";
  // A picture is shown as an image source: only an embedded picture may come in, never an address to fetch.
  if (value.kind === 'image' && !IMAGE_DATA.test(value.data)) return "n'est pas une image intégrée";
  if (typeof value.size !== 'number' || !Number.isFinite(value.size) || value.size < 0)
    return "n'a pas de taille";
  if (value.kind === 'document') {
    if (!isText(value.docType, 16)) return "n'a pas de format de document";
    if (typeof value.pages !== 'number' || !Number.isInteger(value.pages) || value.pages < 0)
      return "n'a pas de nombre de pages";
  }
  return null;
}

function stepFault(value: unknown): string | null {
  if (!isObject(value)) return "n'est pas un objet";
  if (!isText(value.id, ID_LIMIT) || !isText(value.name)) return "n'a pas d'identifiant ou de nom";
  if (!isObject(value.args)) return "n'a pas d'arguments";
  if (!STATUSES.includes(value.status as StepStatus)) return 'a un état inconnu';
  if (value.out !== undefined && !isText(value.out)) return "a un résultat qui n'est pas du texte";
  return null;
}

function messageFault(value: unknown): string | null {
  if (!isObject(value)) return "n'est pas un objet";
  if (value.role !== 'user' && value.role !== 'assistant') return 'a un rôle inconnu';
  if (!isText(value.content)) return "n'a pas de texte";
  if (value.atts !== undefined) {
    if (!Array.isArray(value.atts)) return 'a des pièces jointes illisibles';
    for (let i = 0; i < value.atts.length; i += 1) {
      const fault = attachmentFault(value.atts[i]);
      if (fault !== null) return `a une pièce jointe n° ${i + 1} qui ${fault}`;
    }
  }
  if (value.steps !== undefined) {
    if (!Array.isArray(value.steps)) return 'a des étapes illisibles';
    for (let i = 0; i < value.steps.length; i += 1) {
      const fault = stepFault(value.steps[i]);
      if (fault !== null) return `a une étape n° ${i + 1} qui ${fault}`;
    }
  }
  return null;
}

function conversationFault(value: Record<string, unknown>): string | null {
  if (!isText(value.id, ID_LIMIT) || value.id === '') return " n'a pas d'identifiant valide";
  if (!isText(value.title, TITLE_LIMIT)) return " n'a pas de titre valide";
  if (typeof value.updated !== 'number' || !Number.isFinite(value.updated)) return " n'a pas de date valide";
  if (!Array.isArray(value.msgs)) return " n'a pas de liste de messages";
  for (let i = 0; i < value.msgs.length; i += 1) {
    const fault = messageFault(value.msgs[i]);
    if (fault !== null) return `\u202f: son message n° ${i + 1} ${fault}`;
  }
  return null;
}

const isCount = (value: unknown): value is number =>
  typeof value === 'number' && Number.isInteger(value) && value >= 0;

const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;

function cleanPassage(value: unknown): PassageRecord | null {
  if (!isObject(value)) return null;
  const { page, where, heading, text, vector } = value;
  if (!isCount(page) || !isText(where, 200) || !isText(heading) || !isText(text)) return null;
  if (!isText(vector) || !BASE64.test(vector)) return null;
  return { page, where, heading, text, vector };
}

/** A document's passages and embeddings as stored; null when anything in it is not (made again then). */
function cleanIndex(value: unknown): DocumentIndexRecord | null {
  if (!isObject(value) || !isText(value.model, 200) || !Array.isArray(value.passages)) return null;
  const passages: PassageRecord[] = [];
  for (const item of value.passages) {
    const passage = cleanPassage(item);
    if (passage === null) return null;
    passages.push(passage);
  }
  return { model: value.model, passages };
}

function cleanSources(value: unknown): SourceRecord[] | null {
  if (!Array.isArray(value)) return null;
  const sources: SourceRecord[] = [];
  for (const item of value) {
    if (!isObject(item)) return null;
    const { doc, page, where, heading, text } = item;
    if (!isText(doc) || !isCount(page) || !isText(where, 200) || !isText(heading) || !isText(text))
      return null;
    sources.push({ doc, page, where, heading, text });
  }
  return sources;
}

function cleanAttachment(value: AttachmentRecord): AttachmentRecord {
  const { name, kind, data, size, docType, pages } = value;
  if (kind !== 'document') return { name, kind, data, size };
  const att: AttachmentRecord = { name, kind, data, size, docType, pages };
  const index = value.index === undefined ? null : cleanIndex(value.index);
  if (index !== null) att.index = index;
  if (isCount(value.startChars)) att.startChars = value.startChars;
  return att;
}

/** Only the members the app stores, so a file cannot carry anything else into the database. */
function cleanConversation(value: Record<string, unknown>): ConversationRecord {
  const msgs = (value.msgs as Record<string, unknown>[]).map((m) => {
    const message: MessageRecord = { role: m.role as MessageRecord['role'], content: m.content as string };
    if (Array.isArray(m.atts)) {
      message.atts = (m.atts as AttachmentRecord[]).map(cleanAttachment);
    }
    const sources = m.sources === undefined ? null : cleanSources(m.sources);
    if (sources !== null && m.role === 'user') message.sources = sources;
    if (Array.isArray(m.steps)) {
      message.steps = (m.steps as StepRecord[]).map(({ id, name, args, status, out }) =>
        out === undefined ? { id, name, args, status } : { id, name, args, status, out },
      );
    }
    return message;
  });
  return {
    id: value.id as string,
    title: value.title as string,
    msgs,
    updated: value.updated as number,
  };
}

/** Checks a whole history file; gives its conversations, or the French sentence of the first fault. */
export function parseHistory(text: string): ImportResult {
  if (text.length > IMPORT_MAX_BYTES) return { ok: false, error: TOO_LARGE };
  let document: unknown;
  try {
    document = JSON.parse(text);
  } catch {
    return { ok: false, error: NOT_JSON };
  }
  if (!isObject(document) || document.format !== HISTORY_FORMAT) return { ok: false, error: WRONG_FORMAT };
  if (document.version !== HISTORY_VERSION) return { ok: false, error: wrongVersion(document.version) };
  if (!Array.isArray(document.conversations)) return { ok: false, error: NO_CONVERSATIONS };
  const seen = new Set<string>();
  const conversations: ConversationRecord[] = [];
  for (let i = 0; i < document.conversations.length; i += 1) {
    const value: unknown = document.conversations[i];
    const name = isObject(value) && isText(value.title, 60) ? ` («\u202f${value.title}\u202f»)` : '';
    const fail = (fault: string): ImportResult => ({
      ok: false,
      error: `La conversation n° ${i + 1}${name}${fault}. ${NOTHING_IMPORTED}`,
    });
    if (!isObject(value)) return fail(" n'est pas un objet");
    const fault = conversationFault(value);
    if (fault !== null) return fail(fault);
    if (seen.has(value.id as string)) return fail(" a le même identifiant qu'une conversation précédente");
    seen.add(value.id as string);
    conversations.push(cleanConversation(value));
  }
  return { ok: true, conversations };
}

/** How many imported conversations would replace one of the list (same id). */
export function replacedCount(
  list: readonly ConversationRecord[],
  imported: readonly ConversationRecord[],
): number {
  const ids = new Set(list.map((c) => c.id));
  return imported.filter((c) => ids.has(c.id)).length;
}

/** The list with each imported conversation in place of the one with its id, the new ones first. */
export function mergeHistory(
  list: readonly ConversationRecord[],
  imported: readonly ConversationRecord[],
): ConversationRecord[] {
  const byId = new Map(imported.map((c) => [c.id, c]));
  const ids = new Set(list.map((c) => c.id));
  const added = imported.filter((c) => !ids.has(c.id));
  return [...added, ...list.map((c) => byId.get(c.id) ?? c)];
}
