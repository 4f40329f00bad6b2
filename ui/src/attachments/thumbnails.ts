// Small copies of the pictures shown in the thread. A stored picture is a JPEG data URL of up to a few
// megapixels: shown as is, the web view keeps its whole decoded bitmap for as long as the message is in the
// page. The thread shows a copy scaled to the tile instead, decoded off the page's thread and kept as a Blob
// behind an object URL, shared by every tile of the same picture and released once no tile holds it.

/** The tile's box in CSS pixels; a copy is made for the screen's pixel density, up to twice. */
export const TILE_WIDTH = 220;
export const TILE_HEIGHT = 160;

interface Entry {
  users: number;
  url: Promise<string | null>;
}

const entries = new Map<string, Entry>();

/** The bytes of a base64 data URL as a Blob of its own type; null when it is not one. */
export function dataUrlBlob(data: string): Blob | null {
  const match = /^data:([\w.+-]+\/[\w.+-]+);base64,/.exec(data);
  if (!match) return null;
  let binary: string;
  try {
    binary = atob(data.slice(match[0].length));
  } catch {
    return null;
  }
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return new Blob([bytes], { type: match[1] });
}

/**
 * The size of a copy of a `width` × `height` picture that fills the tile, whose height is fixed and whose
 * width follows the picture up to `TILE_WIDTH` (what is wider is cropped); never larger than the picture.
 */
export function thumbnailSize(
  width: number,
  height: number,
  density: number,
): { width: number; height: number } {
  const scale = Math.min(2, Math.max(1, density));
  const factor = Math.min(1, (TILE_HEIGHT * scale) / height);
  return {
    width: Math.max(1, Math.round(width * factor)),
    height: Math.max(1, Math.round(height * factor)),
  };
}

function canvasBlob(canvas: HTMLCanvasElement): Promise<Blob | null> {
  return new Promise((resolve) => canvas.toBlob(resolve, 'image/jpeg', 0.85));
}

async function makeThumbnail(data: string): Promise<string | null> {
  const blob = dataUrlBlob(data);
  if (blob === null || typeof createImageBitmap !== 'function') return null;
  const bitmap = await createImageBitmap(blob);
  try {
    const size = thumbnailSize(bitmap.width, bitmap.height, window.devicePixelRatio || 1);
    if (size.width >= bitmap.width && size.height >= bitmap.height) return URL.createObjectURL(blob);
    const canvas = document.createElement('canvas');
    canvas.width = size.width;
    canvas.height = size.height;
    const context = canvas.getContext('2d');
    if (context === null) return null;
    context.imageSmoothingQuality = 'high';
    context.drawImage(bitmap, 0, 0, size.width, size.height);
    const small = await canvasBlob(canvas);
    // Lets the canvas's backing store go at once rather than with the next collection.
    canvas.width = 0;
    canvas.height = 0;
    return small === null ? null : URL.createObjectURL(small);
  } finally {
    bitmap.close();
  }
}

/**
 * The object URL of the picture's small copy, made once for every tile that asks for it meanwhile; null when
 * no copy could be made (the tile then shows the picture itself). Each call is paired with one
 * `releaseThumbnail`.
 */
export function acquireThumbnail(data: string): Promise<string | null> {
  let entry = entries.get(data);
  if (entry === undefined) {
    entry = { users: 0, url: makeThumbnail(data).catch(() => null) };
    entries.set(data, entry);
  }
  entry.users += 1;
  return entry.url;
}

/** Gives back one hold on the picture's copy; the last one frees it. */
export function releaseThumbnail(data: string): void {
  const entry = entries.get(data);
  if (entry === undefined) return;
  entry.users -= 1;
  if (entry.users > 0) return;
  entries.delete(data);
  void entry.url.then((url) => {
    if (url !== null) URL.revokeObjectURL(url);
  });
}

/** How many pictures have a copy held right now. */
export function heldThumbnails(): number {
  return entries.size;
}
