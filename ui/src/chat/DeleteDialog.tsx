import { useId, useRef } from 'react';
import type { ConversationRecord } from '../store/records';
import { Dialog } from '../theme/Dialog';
import { Icon } from '../theme/icons';

/** Asks before a conversation is deleted for good. Escape anywhere and a click beside the dialog cancel. */
export function DeleteDialog({
  conversation,
  onCancel,
  onConfirm,
  fallbackFocus,
}: {
  conversation: ConversationRecord;
  onCancel: () => void;
  onConfirm: () => void;
  /** Where focus goes on closing when the button that opened the dialog is gone. */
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
      onCancel={onCancel}
      fallbackFocus={fallbackFocus}
    >
      <div className="modal-icon">
        <Icon name="trash" />
      </div>
      <h2 id={headingId}>Supprimer cette discussion{'\u202f'}?</h2>
      <p id={textId}>
        «{'\u202f'}
        <bdi>{conversation.title}</bdi>
        {'\u202f'}» sera définitivement supprimée. Cette action est irréversible.
      </p>
      <div className="modal-actions">
        <button ref={cancelRef} type="button" className="btn ghost" onClick={onCancel}>
          Annuler
        </button>
        <button type="button" className="btn danger" onClick={onConfirm}>
          Supprimer
        </button>
      </div>
    </Dialog>
  );
}
