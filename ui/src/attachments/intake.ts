// Turns picked, pasted or dropped files into attachment records: pictures re-encoded as JPEG of at most
// 1280 px, text files read as UTF-8 and cut at 60000 UTF-16 code units, anything else refused.
import { isCancelled } from '../bridge';
import type { AttachmentRecord } from '../store/records';
import { isDocumentName, readDocumentFile, type DocumentReading } from './documents';

export const MAX_PENDING = 8;
export const MAX_SIDE = 1280;
export const JPEG_QUALITY = 0.85;
export const MAX_TEXT = 60000;
export const TRUNCATED = '\n…[fichier tronqué]';
export const PASTED_IMAGE_NAME = 'image.jpg';
export const UNSUPPORTED = 'Format non pris en charge\u202f: ';
export const UNREADABLE_IMAGE = 'Image illisible\u202f: ';

/** What the composer's file chooser offers. */
export const ACCEPTED_TYPES =
  'image/*,text/*,.md,.csv,.json,.xml,.yml,.yaml,.log,.js,.jsx,.ts,.tsx,.py,.dart,.java,.kt,.c,.cpp,.cs,.go,.rs,.php,.sql,.html,.css,' +
  '.pdf,.docx,.odt,.rtf,.xlsx,.ods,.tsv,.pptx,.odp,.htm,.xhtml,.epub';

const TEXT_NAME =
  /\.(txt|md|markdown|csv|tsv|json|xml|yml|yaml|toml|ini|log|html?|css|scss|js|jsx|ts|tsx|py|dart|java|kt|c|h|cpp|cs|go|rs|php|rb|sh|bat|sql|env)$/i;

/**
 * Size of a picture once its longer side is brought down to 1280 px; never enlarged. A very thin picture
 * keeps at least one pixel across, since an empty canvas has no JPEG encoding.
 */
export function scaledSize(width: number, height: number): { width: number; height: number } {
  const scale = Math.min(1, MAX_SIDE / Math.max(width, height));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

/** A text cut to the stored length, with a visible mark when something was left out. */
export function cutText(text: string): string {
  return text.length > MAX_TEXT ? text.slice(0, MAX_TEXT) + TRUNCATED : text;
}

function decode(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error('decode'));
    image.src = url;
  });
}

/** The picture as a JPEG data URL whose longer side is at most 1280 px. */
export async function downscaleImage(file: File): Promise<string> {
  const url = URL.createObjectURL(file);
  try {
    let image: HTMLImageElement;
    try {
      image = await decode(url);
    } catch {
      throw new Error(UNREADABLE_IMAGE + file.name);
    }
    const width = image.naturalWidth;
    const height = image.naturalHeight;
    if (!width || !height) throw new Error(UNREADABLE_IMAGE + file.name);
    const size = scaledSize(width, height);
    const canvas = document.createElement('canvas');
    canvas.width = size.width;
    canvas.height = size.height;
    const context = canvas.getContext('2d');
    if (!context) throw new Error(UNREADABLE_IMAGE + file.name);
    // JPEG has no transparency: transparent areas become white rather than black.
    context.fillStyle = '#fff';
    context.fillRect(0, 0, size.width, size.height);
    context.drawImage(image, 0, 0, size.width, size.height);
    return canvas.toDataURL('image/jpeg', JPEG_QUALITY);
  } finally {
    URL.revokeObjectURL(url);
  }
}

export async function readAttachment(file: File, reading?: DocumentReading): Promise<AttachmentRecord> {
  if (file.type.startsWith('image/')) {
    const data = await downscaleImage(file);
    return { name: file.name || PASTED_IMAGE_NAME, kind: 'image', data, size: file.size };
  }
  if (isDocumentName(file.name)) return readDocumentFile(file, reading);
  if (file.type.startsWith('text/') || TEXT_NAME.test(file.name)) {
    return { name: file.name, kind: 'text', data: cutText(await file.text()), size: file.size };
  }
  throw new Error(UNSUPPORTED + file.name);
}

export interface IntakeTarget {
  /** Sets the attachment error box (an empty text hides it). */
  setError: (message: string) => void;
  /** Appends the records read successfully to the pending ones. */
  addPending: (records: AttachmentRecord[]) => void;
  /** Shows a document being read, with its progress and a way to cancel it; the handle ends the tile. */
  startReading?: (name: string, cancel: () => void) => ReadingHandle;
}

export interface ReadingHandle {
  progress: (share: number) => void;
  end: () => void;
}

/** The pending list after an intake: the old records followed by the new ones, at most eight. */
export function appendPending(pending: AttachmentRecord[], added: AttachmentRecord[]): AttachmentRecord[] {
  return [...pending, ...added].slice(0, MAX_PENDING);
}

/** Reads the files one after the other, keeping their order; the last failure is the one shown. */
export async function intakeFiles(files: Iterable<File>, target: IntakeTarget): Promise<void> {
  target.setError('');
  const read: AttachmentRecord[] = [];
  for (const file of files) {
    const controller = new AbortController();
    const tile = isDocumentName(file.name)
      ? target.startReading?.(file.name, () => controller.abort())
      : undefined;
    try {
      read.push(await readAttachment(file, { signal: controller.signal, onProgress: tile?.progress }));
    } catch (failure) {
      // A reading cancelled by the user is no failure: nothing is attached and nothing is said.
      if (!isCancelled(failure) && !controller.signal.aborted) {
        target.setError(failure instanceof Error ? failure.message : String(failure));
      }
    } finally {
      tile?.end();
    }
  }
  if (read.length > 0) target.addPending(read);
}
