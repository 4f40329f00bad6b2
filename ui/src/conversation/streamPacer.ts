// Paces the fragments of a streaming reply: the page shows them at most about ten times per second instead of
// once per animation frame. Each visible update costs a render and a repaint on the processor that also runs
// the engine, so fewer of them leave the engine more of it, while the text still visibly flows.

/** Least time between two visible updates of a streaming reply. */
export const STREAM_PACE_MS = 100;

/** The flush of every pacer that holds text not shown yet. */
const waitingPacers = new Set<() => void>();

/**
 * Shows at once every fragment still held back, for moments where the user expects the latest text right away
 * (scrolling the thread, switching conversation).
 */
export function flushStreams(): void {
  for (const flush of [...waitingPacers]) flush();
}

export interface StreamPacer {
  /** Adds a fragment; it is shown with the next update, at most `paceMs` after the previous one. */
  push: (text: string) => void;
  /** Shows whatever is waiting at once (the stream ended or failed). */
  flush: () => void;
}

/**
 * Collects fragments and hands them to `apply` joined: the first at once, the next ones no sooner than
 * `paceMs` after the previous update, so a fragment waits at most `paceMs`.
 */
export function streamPacer(apply: (text: string) => void, paceMs: number = STREAM_PACE_MS): StreamPacer {
  let waiting = '';
  let timer: ReturnType<typeof setTimeout> | undefined;
  let lastUpdate = -Infinity;
  const flush = () => {
    clearTimeout(timer);
    timer = undefined;
    waitingPacers.delete(flush);
    if (waiting === '') return;
    const text = waiting;
    waiting = '';
    lastUpdate = Date.now();
    apply(text);
  };
  const push = (text: string) => {
    if (text === '') return;
    waiting += text;
    if (timer !== undefined) return;
    waitingPacers.add(flush);
    const wait = Math.min(paceMs, Math.max(0, lastUpdate + paceMs - Date.now()));
    timer = setTimeout(flush, wait);
  };
  return { push, flush };
}
