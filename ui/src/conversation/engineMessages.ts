// What the engine is sent for a conversation: the main system prompt, every message with the texts of its
// attached files, and the pictures of the last user message only.
import { documentSummary, sourceLabel } from '../store/attachmentText';
import type { ChatMessage } from '../bridge/commands';
import type { AttachmentRecord, MessageRecord, SourceRecord } from '../store/records';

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

/** Said to the model after the start of a document sent in place of its passages. */
export const DOCUMENT_START_CUT =
  "\n…[document tronqué\u202f: seul le début a été envoyé, la suite n'a pas pu être indexée]";

/** Said to the model in place of a long document's text: its passages come with each question. */
export const DOCUMENT_BY_PASSAGES =
  'trop long pour être lu en entier\u202f: les passages utiles à la question sont joints au message';

/** A document as the model reads it: its name and kind, then its text with the page markers. */
export function documentBlock(att: AttachmentRecord): string {
  const head = `\n\n[Document\u202f: ${att.name} (${documentSummary(att)})`;
  if (att.index) return `${head} — ${DOCUMENT_BY_PASSAGES}]`;
  const text =
    att.startChars !== undefined && att.data.length > att.startChars
      ? cutAtGrapheme(att.data, att.startChars) + DOCUMENT_START_CUT
      : att.data;
  return `${head}]\n${text}`;
}

/** The passages sent with a question, each under its document and page. */
export function passagesBlock(sources: readonly SourceRecord[]): string {
  const blocks = sources.map((source) => {
    const heading = source.heading ? `# ${source.heading}\n` : '';
    return `[Passage\u202f: ${sourceLabel(source)}]\n${heading}${source.text}`;
  });
  return `\n\n[Passages des documents joints, choisis pour cette question]\n\n${blocks.join('\n\n')}`;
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
    // Passages answer the question they came with: only the last one's go to the model.
    if (i === lastUser && m.sources && m.sources.length > 0) content += passagesBlock(m.sources);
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
