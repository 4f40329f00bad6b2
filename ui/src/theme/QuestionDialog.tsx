// A yes-or-no question that must be answered before the work goes on (a download's consent, a document's
// start): a dialog over the whole window, so nothing behind it can be used while it waits. Annuler is the safe
// choice and has the focus.
import { useId, useRef } from 'react';
import { Dialog } from './Dialog';

export function QuestionDialog({
  question,
  answer,
  confirm,
}: {
  question: string;
  answer: (yes: boolean) => void;
  /** The button that says yes. */
  confirm: string;
}) {
  const headingId = useId();
  const cancelRef = useRef<HTMLButtonElement>(null);
  return (
    <Dialog
      labelledBy={headingId}
      className="modal"
      role="alertdialog"
      initialFocus={cancelRef}
      onCancel={() => answer(false)}
    >
      <h2 id={headingId}>{question}</h2>
      <div className="modal-actions">
        <button ref={cancelRef} type="button" className="btn ghost" onClick={() => answer(false)}>
          Annuler
        </button>
        <button type="button" className="btn primary" onClick={() => answer(true)}>
          {confirm}
        </button>
      </div>
    </Dialog>
  );
}
