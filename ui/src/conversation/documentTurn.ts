// Before a reply of a conversation carrying documents: documents that fit the model's memory (with room for
// the conversation and the answer) go whole; otherwise each is cut into passages and embedded once (the
// embedding model downloaded with the user's consent, or on an OpenAI-compatible server one it lists), and
// the passages that best answer the question go with it. When a document cannot be indexed, the user may send only its start, which the thread then says.
import { errorText, isCancelled } from '../bridge';
import { listModels } from '../bridge/commands';
import {
  CHARS_PER_TOKEN,
  DEFAULT_CONTEXT,
  MAX_PASSAGES,
  answerReserve,
  documentRoom,
  documentsFitWhole,
  estimateTokens,
  workingContext,
} from '../attachments/budget';
import {
  EMBEDDING_MODEL,
  EMBEDDING_MODEL_BYTES,
  bestPassages,
  embedQuestion,
  indexDocument,
  serverEmbeddingModel,
} from '../attachments/documentIndex';
import type { AttachmentRecord, MessageRecord } from '../store/records';
import {
  ATTACHMENTS_ONLY_PROMPT,
  MAIN_SYSTEM_PROMPT,
  buildEngineMessages,
  documentBlock,
} from './engineMessages';
import { prepareModel } from './prepareModel';
import type { TurnContext } from './turn';

/** The reply when the user chose to send nothing of a document that could not be indexed. */
export const DOCUMENTS_DECLINED =
  'Le document n’a pas été envoyé au modèle\u202f: cette question reste sans réponse.';
export const INDEX_MODEL_DECLINED =
  'Le modèle d’indexation n’a pas été téléchargé\u202f: ce document est trop long pour être lu en entier.';
export const INDEX_MODEL_CANCELLED =
  'Téléchargement du modèle d’indexation annulé\u202f: ce document est trop long pour être lu en entier.';
export const SERVER_NO_EMBEDDING =
  'Ce serveur ne propose pas de modèle d’embeddings\u202f: seul le début du document peut être envoyé.';
export const INDEX_CANCELLED = 'Indexation annulée\u202f: ce document est trop long pour être lu en entier.';

export function indexFailure(name: string, reason: string): string {
  return `L’indexation de «\u202f${name}\u202f» a échoué\u202f: ${reason}`;
}

export interface PreparedDocuments {
  /** The history to send, documents indexed, cut or with the question's passages. */
  history: MessageRecord[];
  /** The context the engine is asked to read, when documents are in the conversation. */
  numCtx?: number;
}

interface DocumentAt {
  message: number;
  att: number;
  record: AttachmentRecord;
}

function documentsOf(history: readonly MessageRecord[]): DocumentAt[] {
  const found: DocumentAt[] = [];
  history.forEach((m, message) =>
    (m.atts ?? []).forEach((record, att) => {
      if (record.kind === 'document') found.push({ message, att, record });
    }),
  );
  return found;
}

/** What the conversation weighs without its documents. */
function conversationTokens(history: readonly MessageRecord[]): number {
  let tokens = estimateTokens(MAIN_SYSTEM_PROMPT);
  for (const m of history) {
    tokens += estimateTokens(m.content);
    for (const a of m.atts ?? []) if (a.kind === 'text') tokens += estimateTokens(a.data) + 16;
  }
  return tokens;
}

function withAttachment(
  msgs: MessageRecord[],
  at: DocumentAt,
  change: (record: AttachmentRecord) => AttachmentRecord,
): MessageRecord[] {
  return msgs.map((m, i) =>
    i === at.message && m.atts ? { ...m, atts: m.atts.map((a, j) => (j === at.att ? change(a) : a)) } : m,
  );
}

/**
 * Prepares the documents of `history` for a reply by `model`; null when the user chose to send nothing. Every
 * change (an index made, a start sent, the question's passages) is kept in the conversation at once.
 */
export async function prepareDocuments(
  host: TurnContext,
  id: string,
  history: MessageRecord[],
  model: string,
  signal?: AbortSignal,
): Promise<PreparedDocuments | null> {
  if (documentsOf(history).length === 0) return { history };
  const context = await workingContext(model, signal);
  let current = history;
  const keep = (msgs: MessageRecord[]) => {
    current = msgs;
    host.updateConversation(id, (c) => ({ ...c, msgs: [...msgs, ...c.msgs.slice(msgs.length)] }));
  };
  const talk = conversationTokens(history);
  const settled = (d: DocumentAt) => d.record.index !== undefined || d.record.startChars !== undefined;
  const weight = (list: DocumentAt[]) =>
    list.reduce((sum, d) => sum + estimateTokens(documentBlock(d.record)), 0);

  const all = documentsOf(current);
  const pending = all.filter((d) => !settled(d));
  const fixed = weight(all.filter(settled));
  if (pending.length > 0 && !documentsFitWhole(context, talk + fixed, weight(pending))) {
    const failure = await indexAll(host, id, pending, () => current, keep, signal);
    if (failure !== null) {
      const sendStart = await new Promise<boolean>((answer) => {
        signal?.addEventListener('abort', () => answer(false), { once: true });
        host.ask({ conversationId: id, phase: 'fallback', reason: failure, answer });
      });
      host.ask(null);
      signal?.throwIfAborted();
      if (!sendStart) return null;
      const left = documentsOf(current).filter((d) => !settled(d));
      const fixedNow = weight(documentsOf(current).filter(settled));
      const share = Math.floor(
        (documentRoom(context, talk + fixedNow) * CHARS_PER_TOKEN) / Math.max(1, left.length),
      );
      let msgs = current;
      for (const d of left)
        msgs = withAttachment(msgs, d, (r) => ({ ...r, startChars: Math.max(0, share - 200) }));
      keep(msgs);
    }
  }

  const indexed = documentsOf(current)
    .map((d) => d.record)
    .filter((r) => r.index !== undefined);
  if (indexed.length > 0) {
    const lastUser = current.map((m) => m.role).lastIndexOf('user');
    const question = current[lastUser]?.content || ATTACHMENTS_ONLY_PROMPT;
    // The question is embedded by the model that embedded the passages, or its vector means nothing to them.
    const vector = await embedQuestion(question, { signal }, indexed[0].index!.model);
    const room = documentRoom(context, talk + weight(documentsOf(current))) * CHARS_PER_TOKEN;
    const sources = bestPassages(indexed, question, vector, MAX_PASSAGES, room);
    keep(current.map((m, i) => (i === lastUser ? { ...m, sources } : m)));
  }
  return { history: current, numCtx: contextToAsk(context, current) };
}

/**
 * The context the engine is asked for: what the conversation as sent needs with the answer's share, in steps
 * of 2,048 so that close questions keep the model loaded as it is, never under the engine's default nor over
 * what the model reads. A larger context costs memory for nothing.
 */
export function contextToAsk(context: number, history: MessageRecord[]): number {
  const sent = buildEngineMessages(history).reduce((sum, m) => sum + estimateTokens(m.content), 0);
  const needed = Math.ceil((sent + answerReserve(context)) / 2048) * 2048;
  return Math.min(context, Math.max(DEFAULT_CONTEXT, needed));
}

/** Indexes each pending document; the reason as a French sentence when one could not be. */
async function indexAll(
  host: TurnContext,
  id: string,
  pending: DocumentAt[],
  current: () => MessageRecord[],
  keep: (msgs: MessageRecord[]) => void,
  signal?: AbortSignal,
): Promise<string | null> {
  let model = EMBEDDING_MODEL;
  try {
    // An engine that cannot download models (a server) embeds with one it lists.
    const engine = await host.engine();
    if (!engine.can.download) {
      const found = serverEmbeddingModel(await listModels());
      signal?.throwIfAborted();
      if (found === null) return SERVER_NO_EMBEDDING;
      model = found;
    } else {
      const ready = await prepareModel(host, id, model, EMBEDDING_MODEL_BYTES, 'documents', signal);
      if (ready === 'declined') return INDEX_MODEL_DECLINED;
      if (ready === 'cancelled') return INDEX_MODEL_CANCELLED;
    }
  } catch (failure) {
    if (isCancelled(failure) || signal?.aborted) throw failure;
    return errorText(failure);
  }
  for (const d of pending) {
    const stop = new AbortController();
    const cancel = () => stop.abort();
    signal?.addEventListener('abort', cancel, { once: true });
    const show = (percent: number) =>
      host.ask({ conversationId: id, phase: 'index', name: d.record.name, percent, cancel });
    try {
      const index = await indexDocument(
        d.record.data,
        (share) => show(Math.floor(share * 100)),
        { signal: stop.signal },
        model,
      );
      keep(withAttachment(current(), d, (r) => ({ ...r, index })));
      host.saveNow();
    } catch (failure) {
      if (signal?.aborted) throw failure;
      return isCancelled(failure) ? INDEX_CANCELLED : indexFailure(d.record.name, errorText(failure));
    } finally {
      signal?.removeEventListener('abort', cancel);
      host.ask(null);
    }
  }
  return null;
}
