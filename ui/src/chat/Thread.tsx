// The message thread: user bubbles (plain text) and assistant replies (steps, Markdown, actions).
import { memo, useEffect, useRef, useState, type Ref } from 'react';
import { StepsList } from '../agent/StepsList';
import { AttachmentRow } from '../attachments/AttachmentTile';
import type { MessageRecord } from '../store/records';
import { IconButton } from '../theme/icons';
import { SYMBOL_URL } from '../theme/symbol';
import { copyText, COPIED_MS } from './clipboard';
import { MarkdownView } from './Markdown';

function CopyButton({ text }: { text: string }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  return (
    <IconButton
      label="Copier"
      icon={copied ? 'check' : 'copy'}
      onClick={() => {
        copyText(text);
        setCopied(true);
        clearTimeout(timer.current);
        timer.current = setTimeout(() => setCopied(false), COPIED_MS);
      }}
    />
  );
}

const UserRow = memo(function UserRow({ message }: { message: MessageRecord }) {
  return (
    <div className="row-user">
      <div className="user-col">
        {message.atts && message.atts.length > 0 && <AttachmentRow atts={message.atts} />}
        {message.content !== '' && <div className="bubble">{message.content}</div>}
      </div>
    </div>
  );
});

interface AiRowProps {
  message: MessageRecord;
  last: boolean;
  /** This reply is the one being produced. */
  live: boolean;
  onRegenerate: () => void;
}

export const STOPPED_NOTE = 'Réponse interrompue.';

const AiRow = memo(function AiRow({ message, last, live, onRegenerate }: AiRowProps) {
  const { content, steps, stopped } = message;
  return (
    <div className="row-ai">
      <img className="msg-logo" src={SYMBOL_URL} alt="" draggable={false} />
      <div className="ai-body">
        {steps && steps.length > 0 && <StepsList steps={steps} />}
        {content !== '' ? (
          <MarkdownView text={content} streaming={live} />
        ) : (
          live && (
            <div className="typing" role="status" aria-label="ZUMLI réfléchit">
              <span />
              <span />
              <span />
            </div>
          )
        )}
        {!live && stopped && <p className="stopped-note">{STOPPED_NOTE}</p>}
        {!live && (content !== '' || stopped) && (
          <div className="actions">
            {content !== '' && <CopyButton text={content} />}
            {last && <IconButton label="Régénérer" icon="retry" onClick={onRegenerate} />}
          </div>
        )}
      </div>
    </div>
  );
});

export function Thread({
  msgs,
  busy,
  onRegenerate,
  endRef,
}: {
  msgs: MessageRecord[];
  busy: boolean;
  onRegenerate: () => void;
  endRef: Ref<HTMLDivElement>;
}) {
  return (
    <div className="thread">
      {msgs.map((message, i) => {
        const last = i === msgs.length - 1;
        return message.role === 'user' ? (
          <UserRow key={i} message={message} />
        ) : (
          <AiRow key={i} message={message} last={last} live={last && busy} onRegenerate={onRegenerate} />
        );
      })}
      <div className="thread-end" ref={endRef} />
    </div>
  );
}
