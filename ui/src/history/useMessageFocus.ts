// Opening a search result: once the conversation is drawn, its message is scrolled to the middle of the
// thread and highlighted for a moment.
import { useCallback, useEffect, useState, type RefObject } from 'react';

export const FOUND_MS = 2400;

export function useMessageFocus(scrollRef: RefObject<HTMLElement | null>, beforeScroll: () => void) {
  const [target, setTarget] = useState<{ index: number } | null>(null);

  useEffect(() => {
    if (target === null) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let element: Element | null = null;
    // After the frame that draws the newly opened conversation.
    const frame = requestAnimationFrame(() => {
      element = scrollRef.current?.querySelector(`[data-msg="${target.index}"]`) ?? null;
      if (element === null) return;
      beforeScroll();
      element.scrollIntoView?.({ block: 'center', behavior: 'instant' });
      element.classList.add('found');
      timer = setTimeout(() => element?.classList.remove('found'), FOUND_MS);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
      element?.classList.remove('found');
    };
  }, [target, scrollRef, beforeScroll]);

  /** Scrolls to the message at `index` of the conversation about to be shown. */
  return useCallback((index: number) => setTarget({ index }), []);
}
