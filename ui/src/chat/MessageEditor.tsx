// A sent message edited in place: its text and the attachments it carried (each removable). Enter sends,
// Shift+Enter starts a new line, Escape cancels.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import { AttachmentRow } from '../attachments/AttachmentTile';
import type { AttachmentRecord, MessageRecord } from '../store/records';
import { ATTACHMENTS_ONLY_PROMPT } from '../conversation/engineMessages';
import { MAX_TEXTAREA_HEIGHT } from './Composer';
import './messageEditor.css';

export function MessageEditor({
  message,
  onCancel,
  onSubmit,
}: {
  message: MessageRecord;
  onCancel: () => void;
  onSubmit: (text: string, atts: AttachmentRecord[]) => void;
}) {
  const [text, setText] = useState(() =>
    message.content === ATTACHMENTS_ONLY_PROMPT && (message.atts?.length ?? 0) > 0 ? '' : message.content,
  );
  const [atts, setAtts] = useState<AttachmentRecord[]>(() => message.atts ?? []);
  const areaRef = useRef<HTMLTextAreaElement>(null);

  useEffect(() => {
    const area = areaRef.current;
    area?.focus();
    area?.setSelectionRange(area.value.length, area.value.length);
  }, []);

  useLayoutEffect(() => {
    const area = areaRef.current;
    if (!area) return;
    area.style.height = 'auto';
    area.style.height = `${Math.min(area.scrollHeight, MAX_TEXTAREA_HEIGHT * 2)}px`;
  }, [text]);

  const canSend = text.trim() !== '' || atts.length > 0;
  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === 'Enter' && !event.shiftKey) {
      event.preventDefault();
      if (canSend) onSubmit(text, atts);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      onCancel();
    }
  };

  return (
    <div className="msg-editor">
      {atts.length > 0 && (
        <AttachmentRow
          atts={atts}
          pending
          onRemove={(index) => setAtts((list) => list.filter((_, i) => i !== index))}
        />
      )}
      <textarea
        ref={areaRef}
        rows={1}
        value={text}
        aria-label="Modifier le message"
        onChange={(event) => setText(event.target.value)}
        onKeyDown={onKeyDown}
      />
      <div className="msg-editor-actions">
        <button type="button" className="btn ghost" onClick={onCancel}>
          Annuler
        </button>
        <button
          type="button"
          className="btn primary"
          disabled={!canSend}
          onClick={() => onSubmit(text, atts)}
        >
          Envoyer
        </button>
      </div>
    </div>
  );
}
