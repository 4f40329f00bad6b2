// Small text helpers shared by the agent modules. Lengths count UTF-16 code units.

/** Cuts a text longer than `limit` to its first `limit` units followed by a line feed and "…". */
export function cutText(text: string, limit: number): string {
  return text.length > limit ? `${text.slice(0, limit)}\n…` : text;
}

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** Tool arguments as an object: JSON text is parsed; anything unusable gives an empty object. */
export function argumentsObject(value: unknown): Record<string, unknown> {
  let parsed = value;
  if (typeof value === 'string') {
    try {
      parsed = JSON.parse(value);
    } catch {
      return {};
    }
  }
  return isPlainObject(parsed) ? parsed : {};
}
