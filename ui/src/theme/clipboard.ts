/** How long a copy button shows its confirmation. */
export const COPIED_MS = 1400;

/** Hands the text to the clipboard without waiting; a refused write is not reported. */
export function copyText(text: string): void {
  try {
    navigator.clipboard?.writeText(text).catch(() => {});
  } catch {
    // No clipboard in this context: nothing to report.
  }
}
