// A failure text from the core that carries the raw text it comes from (an engine's HTML error page, say)
// after DETAILS_SEPARATOR: the short sentence is shown, the raw text only on request.
import type { ReactNode } from 'react';

/** Written by the core between the sentence and the raw details. */
export const DETAILS_SEPARATOR = '\n\nDétails :\n';

/** The text before the details, and the details (null when there are none). */
export function splitDetails(text: string): { shown: string; details: string | null } {
  const at = text.indexOf(DETAILS_SEPARATOR);
  if (at < 0) return { shown: text, details: null };
  return { shown: text.slice(0, at), details: text.slice(at + DETAILS_SEPARATOR.length) };
}

/** The "Détails" disclosure for raw details; keyboard-reachable through its summary. */
export function DetailsDisclosure({ details }: { details: string }): ReactNode {
  return (
    <details className="error-details">
      <summary>Détails</summary>
      <pre>{details}</pre>
    </details>
  );
}
