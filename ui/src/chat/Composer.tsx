// The composer: attachment error, pending attachments, the attach button, the text area and the send button.
import { useLayoutEffect, useRef, type ClipboardEvent, type KeyboardEvent, type RefObject } from 'react';
import { AttachmentRow, ReadingTile } from '../attachments/AttachmentTile';
import { ACCEPTED_TYPES } from '../attachments/intake';
import type { ReadingDocument } from '../conversation/useDraft';
import type { AttachmentRecord } from '../store/records';
import { Icon } from '../theme/icons';

export const MAX_TEXTAREA_HEIGHT = 200;
export const STOP = 'Arrêter la réponse';
export const HINT =
  'Entrée pour envoyer · Maj+Entrée pour un retour à la ligne · Glissez ou collez des fichiers · ZUMLI peut se tromper.';

export interface ComposerProps {
  draft: string;
  onDraft: (text: string) => void;
  pending: AttachmentRecord[];
  onRemovePending: (index: number) => void;
  /** Documents being read; the message waits for them. */
  reading?: ReadingDocument[];
  error: string;
  busy: boolean;
  onSend: () => void;
  /** Stops the reply being produced; while busy the send button is this stop button. */
  onStop: () => void;
  onFiles: (files: File[]) => void;
  textareaRef: RefObject<HTMLTextAreaElement | null>;
  /** In agent mode, the sentence that says what the mode does; null otherwise. */
  agentLine?: string | null;
}

export function Composer({
  draft,
  onDraft,
  pending,
  onRemovePending,
  reading = [],
  error,
  busy,
  onSend,
  onStop,
  onFiles,
  textareaRef,
  agentLine = null,
}: ComposerProps) {
  const fileRef = useRef<HTMLInputElement>(null);
  useLayoutEffect(() => {
    const area = textareaRef.current;
    if (!area) return;
    area.style.height = 'auto';
    area.style.height = `${Math.min(area.scrollHeight, MAX_TEXTAREA_HEIGHT)}px`;
  }, [draft, textareaRef]);

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === 'Enter' && !event.shiftKey) {
      event.preventDefault();
      if (reading.length === 0) onSend();
    }
  };

  const onPaste = (event: ClipboardEvent<HTMLTextAreaElement>) => {
    const files = Array.from(event.clipboardData?.files ?? []);
    if (files.length > 0) {
      event.preventDefault();
      onFiles(files);
    }
  };

  const canSend = !busy && reading.length === 0 && (draft.trim() !== '' || pending.length > 0);

  return (
    <div className="composer-wrap">
      <div className="composer-box">
        {error !== '' && (
          <div className="att-err" role="alert">
            {error}
          </div>
        )}
        <div className="composer">
          {pending.length > 0 && <AttachmentRow atts={pending} pending onRemove={onRemovePending} />}
          {reading.length > 0 && (
            <div className="att-row pending">
              {reading.map((item) => (
                <ReadingTile key={item.id} name={item.name} share={item.share} onCancel={item.cancel} />
              ))}
            </div>
          )}
          <div className="composer-line">
            <input
              ref={fileRef}
              type="file"
              multiple
              hidden
              accept={ACCEPTED_TYPES}
              onChange={(event) => {
                const files = Array.from(event.currentTarget.files ?? []);
                // Emptied at once so that the same file can be chosen again.
                event.currentTarget.value = '';
                if (files.length > 0) onFiles(files);
              }}
            />
            <button
              type="button"
              className="icon-btn attach"
              aria-label="Joindre un fichier ou une image"
              title="Joindre un fichier ou une image"
              onClick={() => fileRef.current?.click()}
            >
              <Icon name="clip" />
            </button>
            <textarea
              ref={textareaRef}
              rows={1}
              value={draft}
              placeholder="Écrivez à ZUMLI…"
              onChange={(event) => onDraft(event.target.value)}
              onKeyDown={onKeyDown}
              onPaste={onPaste}
            />
            {busy ? (
              <button type="button" className="send stop" aria-label={STOP} title={STOP} onClick={onStop}>
                <Icon name="stop" />
              </button>
            ) : (
              <button
                type="button"
                className="send"
                aria-label="Envoyer"
                title="Envoyer"
                disabled={!canSend}
                onClick={onSend}
              >
                <Icon name="send" />
              </button>
            )}
          </div>
        </div>
        {agentLine !== null && <div className="hint agent-hint">{agentLine}</div>}
        <div className="hint">{HINT}</div>
      </div>
    </div>
  );
}
