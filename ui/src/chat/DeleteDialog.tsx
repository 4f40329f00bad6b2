import type { ConversationRecord } from '../store/records';
import { ConfirmDialog } from '../theme/ConfirmDialog';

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
  return (
    <ConfirmDialog
      request={{
        title: 'Supprimer cette discussion\u202f?',
        text: (
          <>
            «{'\u202f'}
            <bdi>{conversation.title}</bdi>
            {'\u202f'}» sera définitivement supprimée. Cette action est irréversible.
          </>
        ),
        action: 'Supprimer',
        icon: 'trash',
        onConfirm,
      }}
      onClose={onCancel}
      fallbackFocus={fallbackFocus}
    />
  );
}
