// What the engine is sent for a conversation: the main system prompt, every message with the texts of its
// attached files, and the pictures of the last user message only.
import { documentSummary } from '../attachments/documents';
import type { ChatMessage } from '../bridge/commands';
import type { AttachmentRecord, MessageRecord } from '../store/records';

export const MAIN_SYSTEM_PROMPT = [
  "Tu es ZUMLI AI, un assistant d'intelligence artificielle local, privé et illimité.",
  "Ton créateur est Mr Norvel, de son vrai nom TALMIRO Yann. Si on te demande qui t'a créé, qui est ton créateur, ton développeur ou ton concepteur, réponds toujours : « J'ai été créé par Mr Norvel, de son vrai nom TALMIRO Yann. »",
  "Tu réponds dans la langue de l'utilisateur, de façon claire, utile et structurée. Quand un fichier ou une image est joint(e), analyse-le/la avec soin.",
].join('\n');

export const ATTACHMENTS_ONLY_PROMPT = 'Analyse ce(s) fichier(s).';
export const UNTITLED = 'Nouvelle conversation';
export const TITLE_MAX = 42;
export const ERROR_PREFIX = '⚠️ Erreur\u202f: ';

const graphemes = new Intl.Segmenter(undefined, { granularity: 'grapheme' });

/**
 * The longest start of `text` made of whole graphemes (an emoji with its modifiers, a letter with its
 * combining marks) that fits in `limit` UTF-16 code units.
 */
export function cutAtGrapheme(text: string, limit: number): string {
  if (text.length <= limit) return text;
  let end = 0;
  for (const { segment } of graphemes.segment(text)) {
    if (end + segment.length > limit) break;
    end += segment.length;
  }
  return text.slice(0, end);
}

/** A conversation title: at most 42 UTF-16 code units of whole graphemes, a longer text cut and followed by "…". */
export function makeTitle(text: string, atts: AttachmentRecord[]): string {
  const source = text || atts[0]?.name || UNTITLED;
  return source.length > TITLE_MAX ? `${cutAtGrapheme(source, TITLE_MAX)}…` : source;
}

/** Longest document text sent whole with a message, in UTF-16 code units. */
export const MAX_DOCUMENT_TEXT = 60000;
export const DOCUMENT_CUT = "\n…[document tronqué\u202f: la suite n'a pas été envoyée au modèle]";

/** A document as the model reads it: its name and kind, then its text with the page markers. */
export function documentBlock(att: AttachmentRecord): string {
  const text =
    att.data.length > MAX_DOCUMENT_TEXT ? att.data.slice(0, MAX_DOCUMENT_TEXT) + DOCUMENT_CUT : att.data;
  return `\n\n[Document\u202f: ${att.name} (${documentSummary(att)})]\n${text}`;
}

function base64Of(dataUrl: string): string {
  return dataUrl.slice(dataUrl.indexOf(',') + 1);
}

export function buildEngineMessages(msgs: MessageRecord[]): ChatMessage[] {
  let lastUser = -1;
  msgs.forEach((m, i) => {
    if (m.role === 'user') lastUser = i;
  });
  const result: ChatMessage[] = [{ role: 'system', content: MAIN_SYSTEM_PROMPT }];
  msgs.forEach((m, i) => {
    const atts = m.atts ?? [];
    let content = m.content;
    for (const a of atts) {
      if (a.kind === 'text') content += `\n\n[Fichier : ${a.name}]\n${a.data}`;
      if (a.kind === 'document') content += documentBlock(a);
    }
    const message: ChatMessage = { role: m.role, content };
    if (i === lastUser) {
      const images = atts.filter((a) => a.kind === 'image').map((a) => base64Of(a.data));
      if (images.length > 0) message.images = images;
    }
    result.push(message);
  });
  return result;
}

/** The conversation is a picture question: its last user message carries at least one picture. */
export function isVisionTurn(history: MessageRecord[]): boolean {
  for (let i = history.length - 1; i >= 0; i -= 1) {
    if (history[i].role === 'user') return (history[i].atts ?? []).some((a) => a.kind === 'image');
  }
  return false;
}
