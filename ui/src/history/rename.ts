// The rule of a renamed conversation's title.

/** Longest title kept; a longer one is cut. */
export const RENAME_MAX = 120;

/**
 * The title kept after editing: the text on one line, trimmed and cut to 120 characters (never inside a
 * surrogate pair); an empty text keeps the previous title.
 */
export function renamedTitle(previous: string, typed: string): string {
  const line = typed.replace(/\s+/g, ' ').trim();
  // Nothing typed, or the field left as it started: the title stays, its « … » with it.
  if (line === '' || line === renameStart(previous)) return previous;
  let end = Math.min(line.length, RENAME_MAX);
  if (end < line.length && /[\uDC00-\uDFFF]/.test(line[end])) end -= 1;
  return line.slice(0, end).trimEnd();
}

/**
 * What the rename field starts with: the title without the « … » that marks an automatic title cut short
 * (the user writes the end of it, not after the mark).
 */
export function renameStart(title: string): string {
  return title.endsWith('…') ? title.slice(0, -1).trimEnd() : title;
}
