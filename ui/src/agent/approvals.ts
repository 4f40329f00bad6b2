import { useEffect, useState, useSyncExternalStore } from 'react';
import type { StepRecord } from './types';

export interface PendingApproval {
  step: StepRecord;
  answer: (yes: boolean) => void;
}

interface Waiting {
  step: StepRecord;
  resolve: (yes: boolean) => void;
}

/**
 * Holds the agent loop's questions to the user until the screen answers them. Once closed (the screen
 * went away, or the user signed out) every waiting question and every later one is answered with a
 * refusal, so no loop is left hanging on a dialog nobody can see.
 */
export class ApprovalController {
  private queue: Waiting[] = [];
  private listeners = new Set<() => void>();
  private closed = false;
  private head: PendingApproval | null = null;

  /** The approval callback handed to `runAgent`. */
  readonly request = (step: StepRecord, signal?: AbortSignal): Promise<boolean> => {
    if (this.closed || signal?.aborted) return Promise.resolve(false);
    return new Promise<boolean>((resolve) => {
      const waiting: Waiting = { step, resolve };
      this.queue.push(waiting);
      this.changed();
      // Withdrawn: the question leaves the queue (its dialog closes) and is answered no.
      signal?.addEventListener(
        'abort',
        () => {
          const index = this.queue.indexOf(waiting);
          if (index < 0) return;
          this.queue.splice(index, 1);
          resolve(false);
          this.changed();
        },
        { once: true },
      );
    });
  };

  /** The question shown now, or null. The same object is returned until it changes. */
  readonly pending = (): PendingApproval | null => this.head;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Answers the question shown now. */
  answer(yes: boolean): void {
    const first = this.queue.shift();
    if (!first) return;
    first.resolve(yes);
    this.changed();
  }

  /** Refuses every waiting question and all later ones until `open` is called again. */
  cancelAll(): void {
    this.closed = true;
    const waiting = this.queue;
    this.queue = [];
    for (const w of waiting) w.resolve(false);
    this.changed();
  }

  /** Accepts questions again (after `cancelAll`). */
  open(): void {
    this.closed = false;
  }

  private changed(): void {
    const first = this.queue[0];
    if (first?.step !== this.head?.step) {
      this.head = first ? { step: first.step, answer: (yes) => this.answerStep(first, yes) } : null;
    }
    for (const listener of [...this.listeners]) listener();
  }

  private answerStep(target: Waiting, yes: boolean): void {
    // A late click on a dialog that was already answered must not answer the next question.
    if (this.queue[0] !== target) return;
    this.answer(yes);
  }
}

/**
 * The main screen's approval controller: pending questions for the dialog, and refusals for everything
 * still waiting when the screen goes away.
 */
export function useApprovals(): { controller: ApprovalController; pending: PendingApproval | null } {
  const [controller] = useState(() => new ApprovalController());
  const pending = useSyncExternalStore(controller.subscribe, controller.pending);
  useEffect(() => {
    controller.open();
    return () => controller.cancelAll();
  }, [controller]);
  return { controller, pending };
}
