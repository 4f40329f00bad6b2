// A question before an action that replaces what the user has, and a notice that needs only to be read. Both
// are Dialogs: the safe button has the focus, Tab stays inside, Escape or a click beside them cancel, and
// the focus goes back where it was when they close.
import { useId, useRef, type ReactNode } from 'react';
import { Dialog } from './Dialog';
import { Icon, type IconName } from './icons';

export interface ConfirmRequest {
  title: string;
  /** What the action replaces; a node where part of it (a name) must keep its own direction. */
  text: ReactNode;
  action: string;
  icon?: IconName;
  onConfirm: () => void;
}

export function ConfirmDialog({
  request,
  onClose,
  fallbackFocus,
}: {
  request: ConfirmRequest;
  onClose: () => void;
  /** Where focus goes on closing when the control that opened the dialog is gone. */
  fallbackFocus?: () => HTMLElement | null;
}) {
  const headingId = useId();
  const textId = useId();
  const cancelRef = useRef<HTMLButtonElement>(null);
  return (
    <Dialog
      className="modal"
      role="alertdialog"
      labelledBy={headingId}
      describedBy={textId}
      initialFocus={cancelRef}
      onCancel={onClose}
      fallbackFocus={fallbackFocus}
    >
      <div className="modal-icon">
        <Icon name={request.icon ?? 'retry'} />
      </div>
      <h2 id={headingId}>{request.title}</h2>
      <p id={textId}>{request.text}</p>
      <div className="modal-actions">
        <button ref={cancelRef} type="button" className="btn ghost" onClick={onClose}>
          Annuler
        </button>
        <button
          type="button"
          className="btn danger"
          onClick={() => {
            onClose();
            request.onConfirm();
          }}
        >
          {request.action}
        </button>
      </div>
    </Dialog>
  );
}

/** A message that needs only to be read (a failed import): one button, which keeps the focus. */
export function NoticeDialog({ title, text, onClose }: { title: string; text: string; onClose: () => void }) {
  const headingId = useId();
  const textId = useId();
  const okRef = useRef<HTMLButtonElement>(null);
  return (
    <Dialog
      className="modal"
      role="alertdialog"
      labelledBy={headingId}
      describedBy={textId}
      initialFocus={okRef}
      onCancel={onClose}
    >
      <div className="modal-icon">
        <Icon name="x" />
      </div>
      <h2 id={headingId}>{title}</h2>
      <p id={textId}>{text}</p>
      <div className="modal-actions single">
        <button ref={okRef} type="button" className="btn primary" onClick={onClose}>
          OK
        </button>
      </div>
    </Dialog>
  );
}
