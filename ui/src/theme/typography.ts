// French typography for the interface's own texts (never for what the user or the model wrote).

const NARROW_NBSP = '\u202f';

/**
 * The text with the spaces before « ; : ? ! » and inside « » made narrow and non-breaking, so that a sign
 * never starts a line on its own. Signs with no space before them are left as they are.
 */
export function frenchSpacing(text: string): string {
  return text.replace(/[ \u00a0]([;:?!»])/g, `${NARROW_NBSP}$1`).replace(/«[ \u00a0]/g, `«${NARROW_NBSP}`);
}
