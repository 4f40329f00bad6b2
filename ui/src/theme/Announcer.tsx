// The page's two live regions: one polite (a finished reply, a setup step) and one assertive (errors).
// They stay in the page from the start, so that assistive technologies notice every change of their text.
import { useEffect, useRef } from 'react';

type Urgency = 'polite' | 'assertive';

const regions: Partial<Record<Urgency, HTMLElement>> = {};

/** Has the text read out by assistive technologies; the same text twice in a row is read twice. */
export function announce(text: string, urgency: Urgency = 'polite'): void {
  const region = regions[urgency];
  if (!region || text === '') return;
  // A changed text is what gets read: an exact repeat gets a trailing no-break space.
  region.textContent = region.textContent === text ? `${text}\u00a0` : text;
}

/**
 * Empties the polite region when it still holds `text`: a step that is over (the setup screen once left)
 * must not be found there by a screen reader later on. A newer text is left to be read.
 */
export function quiet(text: string): void {
  const region = regions.polite;
  if (region && region.textContent?.replace(/\u00a0$/, '') === text) region.textContent = '';
}

export function Announcer() {
  const polite = useRef<HTMLDivElement>(null);
  const assertive = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (polite.current) regions.polite = polite.current;
    if (assertive.current) regions.assertive = assertive.current;
    return () => {
      delete regions.polite;
      delete regions.assertive;
    };
  }, []);
  return (
    <>
      <div ref={polite} className="sr-only" role="status" aria-live="polite" aria-atomic="true" />
      <div ref={assertive} className="sr-only" aria-live="assertive" aria-atomic="true" />
    </>
  );
}
