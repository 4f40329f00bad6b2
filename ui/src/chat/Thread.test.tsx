import { act, render, screen } from '@testing-library/react';
import { createRef } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MessageRecord } from '../store/records';
import { LOADING_MODEL_TEXT, QUIET_MS, Thread } from './Thread';

const question: MessageRecord = { role: 'user', content: 'Bonjour' };

function thread(reply: MessageRecord, busy = true) {
  return <Thread msgs={[question, reply]} busy={busy} onRegenerate={() => {}} endRef={createRef()} />;
}

const dots = () => screen.queryAllByLabelText('ZUMLI réfléchit');

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('Thread while a reply is produced', () => {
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
