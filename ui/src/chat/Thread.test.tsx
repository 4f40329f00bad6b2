import { act, render, screen } from '@testing-library/react';
import { createRef } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MessageRecord } from '../store/records';
import { LOADING_MODEL_TEXT, QUIET_MS, STOPPED_NOTE, Thread } from './Thread';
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
  unobserve(element: Element) {
    this.watched = this.watched.filter((watched) => watched !== element);
  }
  disconnect() {
    this.watched = [];
  }
  /** Says the watched elements that `which` picks came near (or went far). */
  static report(which: (target: Element) => boolean, isIntersecting: boolean) {
    for (const observer of HandObserver.all) {
      const entries = observer.watched.filter(which).map((target) => ({ target, isIntersecting }));
      if (entries.length > 0)
        observer.callback(
          entries as unknown as IntersectionObserverEntry[],
          observer as unknown as IntersectionObserver,
        );
    }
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
    const batches = Math.ceil((MORE_SHOWN + 5) / MORE_SHOWN);
    for (let i = 0; i < batches; i += 1) act(() => HandObserver.reach());
    expect(shown(container)).toHaveLength(FIRST_SHOWN + MORE_SHOWN + 5);
    expect(firstText(container)).toBe('D question 0');
    expect(container.querySelector('.thread-more')).toBeNull();
  });

  it('renders from a message found by a search even when it lies before the latest ones', () => {
    const msgs = conversation(200, 'E');
    const { container } = render(
      <Thread msgs={msgs} busy={false} onRegenerate={() => {}} endRef={{ current: null }} include={40} />,
    );
    expect(firstText(container)).toBe('E question 40');
    expect(shown(container)).toHaveLength(160);
  });
});

describe('a long thread scrolled far', () => {
  beforeEach(() => {
    HandObserver.all = [];
    vi.stubGlobal('IntersectionObserver', HandObserver);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  const row = (box: HTMLElement, index: number) => box.querySelector(`[data-msg="${index}"]`) as HTMLElement;
  const farOnes = (box: HTMLElement) =>
    [...box.querySelectorAll('.row-far')].map((el) => Number((el as HTMLElement).dataset.msg));

  it('lets far messages go for a placeholder of their height, and renders them again when they come near', () => {
    const msgs = conversation(40, 'F');
    const { container } = render(
      <Thread
        msgs={msgs}
        busy={false}
        onRegenerate={() => {}}
        endRef={{ current: null }}
        editingIndex={30}
      />,
    );
    // The keyboard is on a message's copy button.
    (row(container, 26).querySelector('button') as HTMLElement).focus();
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue(
      DOMRect.fromRect({ x: 0, y: 500, width: 700, height: 120 }),
    );
    act(() => HandObserver.report((el) => el.hasAttribute('data-msg'), false));

    // Every shown message but the focused one, the edited one and the last.
    const kept = [26, 30, 39];
    expect(farOnes(container)).toStrictEqual(
      Array.from({ length: FIRST_SHOWN }, (_, i) => 40 - FIRST_SHOWN + i).filter((i) => !kept.includes(i)),
    );
    expect(row(container, 25).style.height).toBe('120px');
    expect(row(container, 25).textContent).toBe('');
    expect(document.activeElement?.closest('[data-msg]')).toBe(row(container, 26));
    expect(row(container, 30).querySelector('textarea')).not.toBeNull();
    expect(row(container, 39).textContent).toContain('F 39');

    act(() => HandObserver.report((el) => el === row(container, 25), true));
    expect(row(container, 25).classList.contains('row-far')).toBe(false);
    expect(row(container, 25).textContent).toContain('F 25');
    // Seen already: it appears at once, without a new message's entrance.
    expect(row(container, 25).classList.contains('returning')).toBe(true);
    expect(row(container, 26).classList.contains('returning')).toBe(false);
    expect(farOnes(container)).not.toContain(25);
  });

  it('starts another conversation with every message rendered', () => {
    const { container, rerender } = render(
      <Thread msgs={conversation(40, 'G')} busy={false} onRegenerate={() => {}} endRef={{ current: null }} />,
    );
    act(() => HandObserver.report((el) => el.hasAttribute('data-msg'), false));
    expect(farOnes(container).length).toBe(FIRST_SHOWN - 1);
    rerender(
      <Thread msgs={conversation(40, 'H')} busy={false} onRegenerate={() => {}} endRef={{ current: null }} />,
    );
    expect(farOnes(container)).toStrictEqual([]);
    expect(shown(container)).toHaveLength(FIRST_SHOWN);
  });
});

const question: MessageRecord = { role: 'user', content: 'Bonjour' };

function thread(reply: MessageRecord, busy = true) {
  return <Thread msgs={[question, reply]} busy={busy} onRegenerate={() => {}} endRef={createRef()} />;
}

const dots = () => screen.queryAllByLabelText('ZUMLI réfléchit');

describe('Thread while a reply is produced', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('says the model is loading after 10 s without a first fragment, and waits again after 10 s of silence', () => {
    const view = render(thread({ role: 'assistant', content: '' }));
    expect(dots()).toHaveLength(1);
    act(() => vi.advanceTimersByTime(QUIET_MS - 1));
    expect(screen.queryByText(LOADING_MODEL_TEXT)).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByText(LOADING_MODEL_TEXT)).toBeTruthy();

    // Fragments come: the text alone, no indicator.
    view.rerender(thread({ role: 'assistant', content: 'Le début' }));
    expect(screen.queryByText(LOADING_MODEL_TEXT)).toBeNull();
    expect(dots()).toHaveLength(0);
    act(() => vi.advanceTimersByTime(QUIET_MS / 2));
    view.rerender(thread({ role: 'assistant', content: 'Le début de' }));
    act(() => vi.advanceTimersByTime(QUIET_MS - 1));
    expect(dots()).toHaveLength(0);
    // Then they stop: the indicator returns under the partial text.
    act(() => vi.advanceTimersByTime(1));
    expect(dots()).toHaveLength(1);
    expect(screen.getByText('Le début de')).toBeTruthy();

    // The reply ends: nothing waits any more.
    view.rerender(thread({ role: 'assistant', content: 'Le début de la fin.' }, false));
    act(() => vi.advanceTimersByTime(QUIET_MS * 2));
    expect(dots()).toHaveLength(0);
  });

  it('never says the model is loading while agent steps are running', () => {
    const steps = [{ id: '1', name: 'run_command', args: {}, status: 'run' as const }];
    render(thread({ role: 'assistant', content: '', steps }));
    act(() => vi.advanceTimersByTime(QUIET_MS * 2));
    expect(screen.queryByText(LOADING_MODEL_TEXT)).toBeNull();
    expect(dots()).toHaveLength(1);
  });
});

describe('a reply cut short by the window', () => {
  it('says an empty reply without figures was interrupted, never an empty bubble, and offers to regenerate', () => {
    const { container } = render(thread({ role: 'assistant', content: '' }, false));
    expect(screen.getByText(STOPPED_NOTE)).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Régénérer' })).toBeTruthy();
    expect(container.querySelector('.row-ai .ai-body')?.textContent).not.toBe('');
  });

  it('says nothing of the kind for a finished reply or one still coming', () => {
    render(thread({ role: 'assistant', content: 'Fini.', meta: { model: 'm' } }, false));
    render(thread({ role: 'assistant', content: '' }, true));
    expect(screen.queryByText(STOPPED_NOTE)).toBeNull();
  });
});
