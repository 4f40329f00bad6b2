import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { ApprovalController, useApprovals } from './approvals';
import type { StepRecord } from './types';

const CONTEXT = { root: '/w', isolated: true };
const step = (id: string): StepRecord => ({ id, name: 'delete_path', args: { path: id }, status: 'wait' });

describe('ApprovalController', () => {
  it('shows one question at a time and answers it once', async () => {
    const controller = new ApprovalController();
    const first = controller.request(step('a'), CONTEXT);
    const second = controller.request(step('b'), CONTEXT);
    const shown = controller.pending();
    expect(shown?.step.id).toBe('a');

    shown?.answer(true);
    shown?.answer(false); // a late second click on the same dialog changes nothing
    await expect(first).resolves.toBe(true);
    expect(controller.pending()?.step.id).toBe('b');

    controller.pending()?.answer(false);
    await expect(second).resolves.toBe(false);
    expect(controller.pending()).toBeNull();
  });

  it('refuses what waits and what comes later once cancelled, until opened again', async () => {
    const controller = new ApprovalController();
    const waiting = controller.request(step('a'), CONTEXT);
    controller.cancelAll();
    await expect(waiting).resolves.toBe(false);
    await expect(controller.request(step('b'), CONTEXT)).resolves.toBe(false);
    expect(controller.pending()).toBeNull();

    controller.open();
    void controller.request(step('c'), CONTEXT);
    expect(controller.pending()?.step.id).toBe('c');
  });
});

describe('useApprovals', () => {
  it('follows the pending question and refuses it when the screen goes away', async () => {
    const { result, unmount } = renderHook(() => useApprovals());
    let answer!: Promise<boolean>;
    act(() => {
      answer = result.current.controller.request(step('a'), CONTEXT);
    });
    expect(result.current.pending?.step.id).toBe('a');

    unmount();
    await expect(answer).resolves.toBe(false);
  });
});
