// Keeps the thread scrolled to its end while new content arrives, unless the user scrolled up to read.
import { useEffect, useRef, type RefObject, type UIEvent } from 'react';

/** Distance from the end of the thread within which new content keeps it scrolled to the end. */
export const STICK_DISTANCE = 120;

export interface StickToBottom {
  /** The element at the end of the thread, scrolled into view. */
  endRef: RefObject<HTMLDivElement | null>;
  /** The scroll handler of the thread's scrolling element. */
  onScroll(event: UIEvent<HTMLElement>): void;
  /** Sticks to the end again, whatever the scroll position (a new turn starts). */
  stick(): void;
  /** Stops following the end (a message found by a search is shown). */
  unstick(): void;
}

/** Scrolls to the end whenever `content` changes; instantly while `busy` (a reply streams), smoothly otherwise. */
export function useStickToBottom(content: unknown, busy: boolean): StickToBottom {
  const stickRef = useRef(true);
  const endRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!stickRef.current) return;
    endRef.current?.scrollIntoView?.({ behavior: busy ? 'instant' : 'smooth', block: 'end' });
  }, [content, busy]);

  return {
    endRef,
    onScroll: (event) => {
      const el = event.currentTarget;
      stickRef.current = el.scrollHeight - el.scrollTop - el.clientHeight < STICK_DISTANCE;
    },
    stick: () => {
      stickRef.current = true;
    },
    unstick: () => {
      stickRef.current = false;
    },
  };
}
