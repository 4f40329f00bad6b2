import type { StepRecord } from './types';

export interface ApprovalDialogProps {
  /** The step waiting for the user's answer. */
  step: StepRecord;
  /** Called once with true ("Autoriser") or false ("Refuser", Escape, backdrop click). */
  onAnswer: (yes: boolean) => void;
}

export function ApprovalDialog({ step, onAnswer }: ApprovalDialogProps) {
  void onAnswer;
  return <div className="modal-back">{step.name}</div>;
}
