// Documents (PDF, Word, OpenDocument, spreadsheets, presentations, RTF, CSV, HTML, e-books) are read by the
// core: the file is handed over in pieces, then read with progress into text with its pages marked.
import { Channel, type InvokeOptions } from '../bridge';
import {
  documentUploadBegin,
  documentUploadChunk,
  documentUploadDiscard,
  readDocument,
  type DocumentPart,
} from '../bridge/commands';
import type { AttachmentRecord } from '../store/records';

export const DOCUMENT_NAME = /\.(pdf|docx|odt|rtf|xlsx|ods|csv|tsv|pptx|odp|html?|xhtml|epub)$/i;
export const MAX_DOCUMENT_BYTES = 200 * 1024 * 1024;
export const TOO_LARGE = 'Document trop volumineux (200 Mo au plus).';
/** Bytes of one piece handed to the core (about 4 MB once in base64). */
export const PIECE_BYTES = 3 * 1024 * 1024;
/** Share of the progress bar given to handing the file over; the rest is the reading. */
const HANDOVER_SHARE = 0.1;

export function isDocumentName(name: string): boolean {
  return DOCUMENT_NAME.test(name);
}

/** "Lecture… 34 %" of a document being read. */
export function readingText(share: number): string {
  return `Lecture… ${Math.floor(share * 100)}\u202f%`;
}

/** The marker that opens a part in the document's text: "[Page 3]", "[Feuille « Ventes »]"… */
export function partMarker(part: Pick<DocumentPart, 'kind' | 'number' | 'name'>): string {
  switch (part.kind) {
    case 'page':
      return `[Page ${part.number}]`;
    case 'slide':
      return `[Diapositive ${part.number}]`;
    case 'sheet':
      return part.name ? `[Feuille «\u202f${part.name}\u202f»]` : `[Feuille ${part.number}]`;
    case 'chapter':
      return `[Chapitre ${part.number}]`;
    default:
      return '';
  }
}

/** The whole text of a document, each part opened by its marker. */
export function documentText(parts: DocumentPart[]): string {
  return parts
    .map((part) => {
      const marker = partMarker(part);
      return marker ? `${marker}\n${part.text}` : part.text;
    })
    .join('\n\n');
}

function base64Of(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result);
      resolve(url.slice(url.indexOf(',') + 1));
    };
    reader.onerror = () => reject(reader.error ?? new Error('lecture'));
    reader.readAsDataURL(blob);
  });
}

export interface DocumentReading {
  /** Share done, from 0 to 1. */
  onProgress?: (share: number) => void;
  signal?: AbortSignal;
}

/** Reads a document file through the core into an attachment record. */
export async function readDocumentFile(file: File, reading: DocumentReading = {}): Promise<AttachmentRecord> {
  if (file.size > MAX_DOCUMENT_BYTES) throw new Error(TOO_LARGE);
  const options: InvokeOptions = { signal: reading.signal };
  const report = (share: number) => reading.onProgress?.(Math.min(1, Math.max(0, share)));
  report(0);
  const { upload } = await documentUploadBegin(file.size);
  let handedOver = false;
  try {
    for (let at = 0; at < file.size; at += PIECE_BYTES) {
      reading.signal?.throwIfAborted();
      await documentUploadChunk(upload, await base64Of(file.slice(at, at + PIECE_BYTES)), options);
      report((HANDOVER_SHARE * Math.min(file.size, at + PIECE_BYTES)) / Math.max(1, file.size));
    }
    handedOver = true;
    const progress = new Channel<{ progress: number }>((message) =>
      report(HANDOVER_SHARE + (1 - HANDOVER_SHARE) * message.progress),
    );
    const document = await readDocument(upload, file.name, progress, options);
    return {
      name: file.name,
      kind: 'document',
      data: documentText(document.parts),
      size: file.size,
      docType: document.type,
      pages: document.pages,
    };
  } finally {
    // A file never read is not left with the core.
    if (!handedOver) void documentUploadDiscard(upload).catch(() => undefined);
  }
}
