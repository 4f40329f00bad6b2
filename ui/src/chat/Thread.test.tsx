import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MessageRecord } from '../store/records';
import { Thread } from './Thread';
import { FIRST_SHOWN, MORE_SHOWN } from './useShownMessages';

/** The window's intersection observers, driven by hand: `reach()` says the watched element came near. */
class HandObserver {
  static all: HandObserver[] = [];
  watched: Element[] = [];
  constructor(private readonly callback: IntersectionObserverCallback) {
    HandObserver.all.push(this);
  }
  observe(element: Element) {
    this.watched.push(element);
  }
  disconnect() {
    this.watched = [];
  }
  static reach() {
    for (const observer of HandObserver.all) {
      const entries = observer.watched.map((target) => ({ target, isIntersecting: true }));
      if (entries.length > 0)
        observer.callback(
          entries as IntersectionObserverEntry[],
          observer as unknown as IntersectionObserver,
        );
    }
  }
}

const conversation = (count: number, label: string): MessageRecord[] =>
  Array.from({ length: count }, (_, i) =>
    i % 2 === 0
      ? { role: 'user', content: `${label} question ${i}` }
      : { role: 'assistant', content: `${label} ${i}` },
  );

const shown = (box: HTMLElement) => [...box.querySelectorAll('.row-user, .row-ai')];
const firstText = (box: HTMLElement) => shown(box)[0].textContent;

describe('a long thread', () => {
  beforeEach(() => {
    HandObserver.all = [];
    vi.stubGlobal('IntersectionObserver', HandObserver);
  });
  afterEach(() => vi.unstubAllGlobals());

  const show = (msgs: MessageRecord[]) =>
    render(<Thread msgs={msgs} busy={false} onRegenerate={() => {}} endRef={{ current: null }} />);

  it('opens on its latest messages and adds older ones in batches as the user nears them', () => {
    const msgs = conversation(500, 'A');
    const { container, rerender } = show(msgs);
    expect(shown(container)).toHaveLength(FIRST_SHOWN);
    expect(firstText(container)).toBe(`A question ${500 - FIRST_SHOWN}`);
    expect(shown(container).at(-1)!.textContent).toContain('A 499');

    act(() => HandObserver.reach());
    expect(shown(container)).toHaveLength(FIRST_SHOWN + MORE_SHOWN);
    expect(firstText(container)).toBe(`A question ${500 - FIRST_SHOWN - MORE_SHOWN}`);

    // A new message keeps the batches already shown.
    rerender(
      <Thread
        msgs={[...msgs, { role: 'user', content: 'encore' }]}
        busy={false}
        onRegenerate={() => {}}
        endRef={{ current: null }}
      />,
    );
    expect(shown(container)).toHaveLength(FIRST_SHOWN + MORE_SHOWN);

    // Another conversation starts again from its end.
    rerender(
      <Thread
        msgs={conversation(300, 'B')}
        busy={false}
        onRegenerate={() => {}}
        endRef={{ current: null }}
      />,
    );
    expect(shown(container)).toHaveLength(FIRST_SHOWN);
    expect(firstText(container)).toBe(`B question ${300 - FIRST_SHOWN}`);
  });

  it('shows a short conversation whole, with nothing to watch', () => {
    const { container } = show(conversation(FIRST_SHOWN - 2, 'C'));
    expect(shown(container)).toHaveLength(FIRST_SHOWN - 2);
    expect(container.querySelector('.thread-more')).toBeNull();
  });

  it('reaches the first message after enough batches, then stops watching', () => {
    const { container } = show(conversation(FIRST_SHOWN + MORE_SHOWN + 5, 'D'));
    act(() => HandObserver.reach());
    act(() => HandObserver.reach());
    expect(shown(container)).toHaveLength(FIRST_SHOWN + MORE_SHOWN + 5);
    expect(firstText(container)).toBe('D question 0');
    expect(container.querySelector('.thread-more')).toBeNull();
  });
});
