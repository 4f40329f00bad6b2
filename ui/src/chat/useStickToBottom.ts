// Keeps the end of the thread in view while new content arrives, unless the user scrolled up to read. The
// document itself scrolls (the top bar and the composer stick to its edges), so a change at the end of a reply
// repaints only what changed. While a reply streams, the end is followed in jumps of half a screen rather than
// on every update: between two jumps nothing scrolls and only the new text is drawn.
import { useEffect, useLayoutEffect, useRef, type RefObject } from 'react';
import { flushStreams } from '../conversation/streamPacer';

/** Distance from the end of the thread within which new content keeps it scrolled to the end. */
export const STICK_DISTANCE = 120;

export interface StickToBottom {
  /** The element at the end of the thread, kept in view. */
  endRef: RefObject<HTMLDivElement | null>;
  /** Sticks to the end again, whatever the scroll position (a new turn starts). */
  stick(): void;
  /** Stops following the end (a message found by a search is shown). */
  unstick(): void;
}

/** The part of the window not covered by the composer, which sticks to its bottom edge. */
function visibleBottom(): number {
  const composer = document.querySelector('.composer-wrap');
  return composer ? composer.getBoundingClientRect().top : window.innerHeight;
}

/** Scrolls the document to `top(page)`, clamped to its scrollable range. */
function scrollDocument(top: (page: Element) => number, behavior: ScrollBehavior) {
  const page = document.scrollingElement;
  // Absent where no document scrolls (a test's DOM without layout).
  if (!page) return;
  const end = page.scrollHeight - page.clientHeight;
  page.scrollTo?.({ top: Math.max(0, Math.min(top(page), end)), behavior });
}

/** How far the end of the thread lies below what the user sees (negative: above it). */
function endBelowView(end: HTMLElement): number {
  return end.getBoundingClientRect().bottom - visibleBottom();
}

/**
 * Follows the end whenever `content` changes: in half-screen jumps while `busy` (a reply streams), smoothly
 * otherwise, and at once when another conversation (`conversation`) is shown.
 */
export function useStickToBottom(
  content: unknown,
  busy: boolean,
  conversation: string | null,
): StickToBottom {
  const stickRef = useRef(true);
  const endRef = useRef<HTMLDivElement>(null);
  const shown = useRef(conversation);

  useEffect(() => {
    const onScroll = () => {
      const end = endRef.current;
      if (end !== null) stickRef.current = endBelowView(end) < STICK_DISTANCE;
      // Whoever scrolls expects the latest text of a streaming reply.
      flushStreams();
    };
    window.addEventListener('scroll', onScroll, { passive: true });
    return () => window.removeEventListener('scroll', onScroll);
  }, []);

  // Before paint, so another conversation is never drawn at the previous one's scroll position.
  useLayoutEffect(() => {
    const end = endRef.current;
    const switched = shown.current !== conversation;
    shown.current = conversation;
    if (switched) stickRef.current = true;
    if (!stickRef.current || end === null) return;
    // The end of the document: there the composer is in its place below the thread and covers none of it.
    const toEnd = (page: Element) => page.scrollHeight;
    if (switched) {
      scrollDocument(toEnd, 'instant');
    } else if (busy) {
      const below = endBelowView(end);
      if (below > 0) scrollDocument((page) => page.scrollTop + below + window.innerHeight / 2, 'instant');
    } else {
      scrollDocument(toEnd, 'smooth');
    }
  }, [content, busy, conversation]);

  return {
    endRef,
    stick: () => {
      stickRef.current = true;
    },
    unstick: () => {
      stickRef.current = false;
    },
  };
}
