import { useEffect, useId, useRef } from 'react';
import type { ConversationRecord } from '../store/records';
import { Icon } from '../theme/icons';

/** Asks before a conversation is deleted for good. Escape anywhere and a click beside the dialog cancel. */
export function DeleteDialog({
  conversation,
  onCancel,
  onConfirm,
}: {
  conversation: ConversationRecord;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  const headingId = useId();
  const cancelRef = useRef<HTMLButtonElement>(null);
  useEffect(() => cancelRef.current?.focus(), []);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onCancel();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onCancel]);
  return (
    <div className="modal-back" onClick={onCancel}>
      <div
        className="modal"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby={headingId}
        onClick={(event) => event.stopPropagation()}
      >
        <div className="modal-icon">
          <Icon name="trash" />
        </div>
        <h2 id={headingId}>Supprimer cette discussion ?</h2>
        <p>« {conversation.title} » sera définitivement supprimée. Cette action est irréversible.</p>
        <div className="modal-actions">
          <button ref={cancelRef} type="button" className="btn ghost" onClick={onCancel}>
            Annuler
          </button>
          <button type="button" className="btn danger" onClick={onConfirm}>
            Supprimer
          </button>
        </div>
      </div>
    </div>
  );
}
