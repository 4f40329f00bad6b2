import { useEffect, useId, useRef } from 'react';
import { Dialog } from '../theme/Dialog';
import { Icon } from '../theme/icons';
import { frenchSpacing } from '../theme/typography';
import { approvalPreview, approvalTitle } from './labels';
import type { StepRecord } from './types';
import './agent.css';

export interface ApprovalDialogProps {
  /** The step waiting for the user's answer. */
  step: StepRecord;
  /** Called once with true ("Autoriser") or false ("Refuser", Escape, backdrop click). */
  onAnswer: (yes: boolean) => void;
  /** Stops the whole reply (the question is then withdrawn); the dialog hides the composer's stop button. */
  onStop?: () => void;
  /** Where focus goes on closing when the element that had it before the dialog is gone. */
  fallbackFocus?: () => HTMLElement | null;
}

/** Asks the user whether a tool call may run, showing what it would do. */
export function ApprovalDialog({ step, onAnswer, onStop, fallbackFocus }: ApprovalDialogProps) {
  const titleId = useId();
  const refuseRef = useRef<HTMLButtonElement>(null);
  const answered = useRef<string | null>(null);
  const answerRef = useRef<(yes: boolean) => void>(() => {});

  useEffect(() => {
    answerRef.current = (yes: boolean) => {
      // One answer per step, whatever mix of clicks and keys arrives.
      if (answered.current === step.id) return;
      answered.current = step.id;
      onAnswer(yes);
    };
  }, [step.id, onAnswer]);

  useEffect(() => {
    refuseRef.current?.focus();
  }, [step.id]);

  return (
    <Dialog
      className="modal wide"
      role="alertdialog"
      labelledBy={titleId}
      initialFocus={refuseRef}
      onCancel={() => answerRef.current(false)}
      fallbackFocus={fallbackFocus}
    >
      <div className="modal-icon">
        <Icon name="lock" />
      </div>
      <h2 id={titleId}>{frenchSpacing(approvalTitle(step))}</h2>
      <pre className="ask-pre" tabIndex={0} aria-label="Aperçu de l'action" dir="auto">
        {approvalPreview(step)}
      </pre>
      <div className="modal-actions">
        <button ref={refuseRef} type="button" className="btn ghost" onClick={() => answerRef.current(false)}>
          Refuser
        </button>
        <button type="button" className="btn primary" onClick={() => answerRef.current(true)}>
          Autoriser
        </button>
        {onStop && (
          <button type="button" className="btn ghost whole-row" onClick={onStop}>
            Arrêter la réponse
          </button>
        )}
      </div>
    </Dialog>
  );
}
