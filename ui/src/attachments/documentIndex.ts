// A long document's index: its passages embedded through the engine, batch by batch with progress, kept as
// plain records; and the search of every indexed document of a conversation for one question.
import { Channel, type InvokeOptions } from '../bridge';
import { embedTexts, type EmbedProgress } from '../bridge/commands';
import type { AttachmentRecord, DocumentIndexRecord, PassageRecord, SourceRecord } from '../store/records';
import { cutPassages, passageBody } from './passages';
import { searchPassages, unitVector, type SearchablePassage } from './retrieval';

/** Small, multilingual, and quick on a processor. */
export const EMBEDDING_MODEL = 'embeddinggemma';
/** Approximate bytes of its download, shown with "≈". */
export const EMBEDDING_MODEL_BYTES = 622_000_000;

/**
 * On an OpenAI-compatible server nothing is downloaded: the embedding model is the first one it lists whose
 * name says it embeds; null when it lists none.
 */
export function serverEmbeddingModel(models: readonly { name: string }[]): string | null {
  return models.find((m) => /embed/i.test(m.name))?.name ?? null;
}

export function encodeVector(vector: Float32Array): string {
  const bytes = new Uint8Array(vector.buffer, vector.byteOffset, vector.byteLength);
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary);
}

export function decodeVector(text: string): Float32Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length - (binary.length % 4));
  for (let i = 0; i < bytes.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return new Float32Array(bytes.buffer);
}

/**
 * Cuts the document's text into passages and embeds them with `model`; `onProgress` gets the share done (0 to
 * 1).
 */
export async function indexDocument(
  text: string,
  onProgress: (share: number) => void,
  options?: InvokeOptions,
  model: string = EMBEDDING_MODEL,
): Promise<DocumentIndexRecord> {
  const passages = cutPassages(text);
  const vectors: string[] = [];
  const progress = new Channel<EmbedProgress>((message) => {
    for (const vector of message.vectors) vectors.push(encodeVector(unitVector(vector)));
    onProgress(message.total > 0 ? message.done / message.total : 1);
  });
  onProgress(0);
  await embedTexts(model, passages.map(passageBody), progress, options);
  const records: PassageRecord[] = passages.map((p, i) => ({ ...p, vector: vectors[i] ?? '' }));
  return { model, passages: records };
}

/**
 * The question's embedding by `model` (the one the passages were embedded with), scaled to length 1; null
 * when the engine could not make it.
 */
export async function embedQuestion(
  question: string,
  options?: InvokeOptions,
  model: string = EMBEDDING_MODEL,
): Promise<Float32Array | null> {
  let vector: number[] | undefined;
  const progress = new Channel<EmbedProgress>((message) => {
    vector = message.vectors[0];
  });
  try {
    await embedTexts(model, [question], progress, options);
  } catch (failure) {
    options?.signal?.throwIfAborted();
    void failure;
    return null;
  }
  return vector ? unitVector(vector) : null;
}

interface Candidate extends SearchablePassage {
  source: SourceRecord;
}

/** Decoded passages, made once per stored index. */
const decoded = new WeakMap<DocumentIndexRecord, Candidate[]>();

function candidatesOf(att: AttachmentRecord): Candidate[] {
  const index = att.index;
  if (!index) return [];
  let list = decoded.get(index);
  if (!list) {
    list = index.passages.map((p) => ({
      text: passageBody(p),
      vector: decodeVector(p.vector),
      source: { doc: att.name, page: p.page, where: p.where, heading: p.heading, text: p.text },
    }));
    decoded.set(index, list);
  }
  return list;
}

interface Combined {
  indexes: DocumentIndexRecord[];
  all: Candidate[];
}

/** The passages of a conversation's documents, as one list kept by its first document's index. */
const combined = new WeakMap<DocumentIndexRecord, Combined>();

/**
 * One list of the documents' passages, the same list as long as the documents are the same: the search keeps
 * the words it gathers with the list, so that only the first question of a conversation pays for them.
 */
function candidatesOfAll(atts: readonly AttachmentRecord[]): Candidate[] {
  const indexes = atts.flatMap((att) => (att.index ? [att.index] : []));
  if (indexes.length === 0) return [];
  const known = combined.get(indexes[0]);
  if (
    known !== undefined &&
    known.indexes.length === indexes.length &&
    known.indexes.every((index, i) => index === indexes[i])
  ) {
    return known.all;
  }
  const all = atts.flatMap(candidatesOf);
  combined.set(indexes[0], { indexes, all });
  return all;
}

/**
 * The passages of the indexed documents that best answer `question`, best first: at most `limit`, and no
 * more text than `maxChars` in all (the best passage always goes).
 */
export function bestPassages(
  atts: readonly AttachmentRecord[],
  question: string,
  queryVector: Float32Array | null,
  limit: number,
  maxChars: number,
): SourceRecord[] {
  const all = candidatesOfAll(atts);
  const hits = searchPassages(all, question, queryVector, limit);
  const chosen: SourceRecord[] = [];
  let used = 0;
  for (const hit of hits) {
    const candidate = all[hit.index];
    const size = candidate.text.length + candidate.source.doc.length + 32;
    if (chosen.length > 0 && used + size > maxChars) continue;
    chosen.push(candidate.source);
    used += size;
  }
  return chosen;
}
