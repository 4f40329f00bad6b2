import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushStreams, STREAM_PACE_MS, streamPacer } from './streamPacer';

describe('streamPacer', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] }));
  afterEach(() => vi.useRealTimers());

  it('shows the first fragment at once, then joins the next ones into one update per pace', () => {
    const updates: string[] = [];
    const pacer = streamPacer((text) => updates.push(text));
    pacer.push('a');
    vi.advanceTimersByTime(0);
    expect(updates).toEqual(['a']);
    // Fragments every 5 ms, as a fast engine sends them, for three paces.
    for (let i = 0; i < 60; i += 1) {
      pacer.push('b');
      vi.advanceTimersByTime(5);
    }
    expect(updates.length).toBe(4);
    expect(updates.join('')).toBe('a' + 'b'.repeat(updates.join('').length - 1));
    for (const text of updates.slice(1, 3)) expect(text.length).toBe(STREAM_PACE_MS / 5);
  });

  it('never holds a fragment longer than the pace, and shows one after a pause at once', () => {
    const updates: Array<[string, number]> = [];
    const pacer = streamPacer((text) => updates.push([text, Date.now()]));
    const start = Date.now();
    pacer.push('x');
    vi.advanceTimersByTime(10);
    pacer.push('y');
    vi.advanceTimersByTime(STREAM_PACE_MS);
    expect(updates).toEqual([
      ['x', start],
      ['y', start + STREAM_PACE_MS],
    ]);
    vi.advanceTimersByTime(1000);
    pacer.push('z');
    vi.advanceTimersByTime(0);
    expect(updates.at(-1)).toEqual(['z', start + 10 + STREAM_PACE_MS + 1000]);
  });

  it('flushes what waits: at the end of the stream, and for every live stream through flushStreams', () => {
    const first: string[] = [];
    const second: string[] = [];
    const one = streamPacer((text) => first.push(text));
    const two = streamPacer((text) => second.push(text));
    one.push('1');
    two.push('2');
    vi.advanceTimersByTime(0);
    one.push('a');
    two.push('b');
    one.flush();
    expect(first).toEqual(['1', 'a']);
    flushStreams();
    expect(second).toEqual(['2', 'b']);
    // Nothing waits any more: no late or repeated update.
    vi.advanceTimersByTime(STREAM_PACE_MS * 2);
    one.flush();
    flushStreams();
    expect(first).toEqual(['1', 'a']);
    expect(second).toEqual(['2', 'b']);
  });
});
