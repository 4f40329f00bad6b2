// A question before an action that replaces what the user has: the cancel button has the focus, Tab stays
// inside the dialog, Escape or a click beside it cancel, and the focus goes back where it was when it closes.
import { useEffect, useId, useRef, type KeyboardEvent } from 'react';
import { Icon, type IconName } from '../theme/icons';

export interface ConfirmRequest {
  title: string;
  text: string;
  action: string;
  icon?: IconName;
  onConfirm: () => void;
}

export function ConfirmDialog({ request, onClose }: { request: ConfirmRequest; onClose: () => void }) {
  const headingId = useId();
  const textId = useId();
  const dialogRef = useRef<HTMLDivElement>(null);
  const cancelRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    const previous = document.activeElement as HTMLElement | null;
    cancelRef.current?.focus();
    return () => previous?.focus?.();
  }, []);

  useEffect(() => {
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        onClose();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);

  const trapTab = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== 'Tab') return;
    const buttons = [...(dialogRef.current?.querySelectorAll('button') ?? [])];
    const index = buttons.indexOf(document.activeElement as HTMLButtonElement);
    const next = event.shiftKey ? index - 1 : index + 1;
    event.preventDefault();
    buttons[(next + buttons.length) % buttons.length]?.focus();
  };

  return (
    <div className="modal-back" onClick={onClose}>
      <div
        ref={dialogRef}
        className="modal"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby={headingId}
        aria-describedby={textId}
        onClick={(event) => event.stopPropagation()}
        onKeyDown={trapTab}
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
      </div>
    </div>
  );
}

/** A message that needs only to be read (a failed import): one button, same focus rules. */
export function NoticeDialog({ title, text, onClose }: { title: string; text: string; onClose: () => void }) {
  const headingId = useId();
  const textId = useId();
  const okRef = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    const previous = document.activeElement as HTMLElement | null;
    okRef.current?.focus();
    return () => previous?.focus?.();
  }, []);
  useEffect(() => {
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);
  return (
    <div className="modal-back" onClick={onClose}>
      <div
        className="modal"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby={headingId}
        aria-describedby={textId}
        onClick={(event) => event.stopPropagation()}
        onKeyDown={(event) => {
          // The only button keeps the focus.
          if (event.key === 'Tab') event.preventDefault();
        }}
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
      </div>
    </div>
  );
}
