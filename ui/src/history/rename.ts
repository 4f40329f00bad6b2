// The rule of a renamed conversation's title.

/** Longest title kept; a longer one is cut. */
export const RENAME_MAX = 120;

/**
 * The title kept after editing: the text on one line, trimmed and cut to 120 characters (never inside a
 * surrogate pair); an empty text keeps the previous title.
 */
export function renamedTitle(previous: string, typed: string): string {
  const line = typed.replace(/\s+/g, ' ').trim();
  if (line === '') return previous;
  let end = Math.min(line.length, RENAME_MAX);
  if (end < line.length && /[\uDC00-\uDFFF]/.test(line[end])) end -= 1;
  return line.slice(0, end).trimEnd();
}
