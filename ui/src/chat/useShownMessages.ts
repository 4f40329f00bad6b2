// A long conversation opens on its end with only its latest messages rendered; older ones are rendered in
// small batches as the user scrolls up towards them. Opening stays quick however long the conversation is,
// and each batch is small enough not to hold up a frame while scrolling.
import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import type { MessageRecord } from '../store/records';

/** Messages rendered when a conversation is shown. */
export const FIRST_SHOWN = 16;
/** Messages added each time the user nears the oldest one rendered: few, so no frame waits long for them. */
export const MORE_SHOWN = 4;
/** How far above the window the oldest rendered message starts the next batch. */
const AHEAD_PX = 2500;

export interface ShownMessages {
  /** Index in the conversation of the first message rendered. */
  start: number;
  /** To put above the first message rendered while older ones remain. */
  moreRef: RefObject<HTMLDivElement | null>;
}

/** `include`: index of a message that must be rendered (a search result), however far back it lies. */
export function useShownMessages(msgs: MessageRecord[], include?: number): ShownMessages {
  // Another conversation (another first message) starts again from its end.
  const [shown, setShown] = useState({ first: msgs[0], count: FIRST_SHOWN });
  let count = shown.count;
  if (shown.first !== msgs[0]) {
    count = FIRST_SHOWN;
    setShown({ first: msgs[0], count });
  }
  const moreRef = useRef<HTMLDivElement>(null);
  // Distance of the document's end from the top of the window when a batch was asked for.
  const fromEnd = useRef<number | null>(null);
  const canWatch = typeof IntersectionObserver === 'function';
  let start = canWatch ? Math.max(0, msgs.length - count) : 0;
  if (include !== undefined && include >= 0) start = Math.min(start, include);

  useEffect(() => {
    const more = moreRef.current;
    if (more === null || !canWatch) return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (!entries.some((entry) => entry.isIntersecting)) return;
        const page = document.scrollingElement;
        fromEnd.current = page ? page.scrollHeight - page.scrollTop : null;
        setShown((value) => ({ ...value, count: value.count + MORE_SHOWN }));
      },
      { rootMargin: `${AHEAD_PX}px 0px 0px 0px` },
    );
    observer.observe(more);
    return () => observer.disconnect();
  }, [start, canWatch]);

  // Messages added above keep what the user reads where it was.
  useLayoutEffect(() => {
    const page = document.scrollingElement;
    if (fromEnd.current === null || page === null) return;
    page.scrollTop = page.scrollHeight - fromEnd.current;
    fromEnd.current = null;
  }, [start]);

  return { start, moreRef };
}
