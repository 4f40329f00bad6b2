// In a long thread, a message far from the window lets go of what it renders (its Markdown, code, tables and
// pictures) and leaves a placeholder of the height it had, so the page never holds more than a few screens of
// rendered messages however far the user scrolls, and nothing moves. Coming back near the window, it is
// rendered again. A message that holds the keyboard's focus, is being edited, is being written or was asked
// for by a search result stays rendered wherever it is.
import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import type { MessageRecord } from '../store/records';

/** How far beyond the window's top and bottom a message stays rendered: a few screens. */
export const KEEP_RENDERED_PX = 3000;

/** The class of a far message's placeholder. */
export const FAR_CLASS = 'row-far';

interface FarState {
  /** The conversation's first message: another conversation starts with every message rendered. */
  first: MessageRecord | undefined;
  /** Each far message and the height it had when it let go. */
  heights: ReadonlyMap<MessageRecord, number>;
}

export interface FarMessages {
  /** The messages to show as placeholders, with their heights. */
  heights: ReadonlyMap<MessageRecord, number>;
  /** Messages that were far once: rendered again, they appear at once, without the entrance of a new one. */
  returned: WeakSet<MessageRecord>;
}

/**
 * The messages of `msgs` far from the window. `threadRef` holds the rows, each with its index in `data-msg`;
 * `keep(index)` tells which must stay rendered.
 */
export function useFarMessages(
  threadRef: RefObject<HTMLElement | null>,
  msgs: MessageRecord[],
  keep: (index: number) => boolean,
): FarMessages {
  const [state, setState] = useState<FarState>({ first: msgs[0], heights: new Map() });
  let heights = state.heights;
  if (state.first !== msgs[0]) {
    heights = new Map();
    setState({ first: msgs[0], heights });
  }

  // What the observer's callback reads: the latest messages and rule, not those of the render it was made in.
  const latest = useRef({ msgs, keep });
  useLayoutEffect(() => {
    latest.current = { msgs, keep };
  });

  // One set for the thread's life, added to as messages go far (it never needs a render of its own).
  const [returned] = useState(() => new WeakSet<MessageRecord>());
  const observer = useRef<IntersectionObserver | null>(null);
  const observed = useRef(new Set<Element>());
  useEffect(
    () => () => {
      observer.current?.disconnect();
      observer.current = null;
      observed.current.clear();
    },
    [],
  );

  // After each render: watch the rows and placeholders just drawn, forget those gone.
  useLayoutEffect(() => {
    const thread = threadRef.current;
    if (thread === null || typeof IntersectionObserver !== 'function') return;
    let io = observer.current;
    if (io === null) {
      io = new IntersectionObserver(
        (entries) => {
          const { msgs: list, keep: keeps } = latest.current;
          const near: MessageRecord[] = [];
          const far: [MessageRecord, number][] = [];
          for (const entry of entries) {
            const row = entry.target as HTMLElement;
            const index = Number(row.dataset.msg);
            const message = list[index];
            if (!row.isConnected || message === undefined) continue;
            if (row.classList.contains(FAR_CLASS)) {
              if (entry.isIntersecting) near.push(message);
            } else if (!entry.isIntersecting && !keeps(index) && !row.contains(document.activeElement)) {
              // The row's own box: the observer's may be rounded to whole pixels.
              far.push([message, row.getBoundingClientRect().height]);
              returned.add(message);
            }
          }
          if (near.length === 0 && far.length === 0) return;
          setState((current) => {
            const next = new Map(current.heights);
            for (const message of near) next.delete(message);
            for (const [message, height] of far) next.set(message, height);
            return { ...current, heights: next };
          });
        },
        { rootMargin: `${KEEP_RENDERED_PX}px 0px` },
      );
      observer.current = io;
    }
    const seen = observed.current;
    for (const row of seen) {
      if (!row.isConnected) {
        io.unobserve(row);
        seen.delete(row);
      }
    }
    for (const row of thread.querySelectorAll(':scope > [data-msg]')) {
      if (!seen.has(row)) {
        io.observe(row);
        seen.add(row);
      }
    }
  });

  // A message rendered again from above the window may not have its old height (the window was resized
  // meanwhile): the page moves by the difference, so what the user reads stays in place.
  const shownBefore = useRef(heights);
  useLayoutEffect(() => {
    const before = shownBefore.current;
    shownBefore.current = heights;
    const thread = threadRef.current;
    const page = document.scrollingElement;
    if (before === heights || thread === null || !page) return;
    let moved = 0;
    for (const [message, height] of before) {
      if (heights.has(message)) continue;
      const index = msgs.indexOf(message);
      const row = index < 0 ? null : thread.querySelector(`:scope > [data-msg="${index}"]`);
      if (row === null) continue;
      const box = row.getBoundingClientRect();
      // Starting above the window: what follows it, which the user reads, moves with its height.
      if (box.top < 0) moved += box.height - height;
    }
    if (moved !== 0) page.scrollTop += moved;
  }, [heights, msgs, threadRef]);

  return { heights, returned };
}
