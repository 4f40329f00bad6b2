// The message thread: user bubbles (plain text) and assistant replies (steps, Markdown, actions).
import { memo, useEffect, useRef, useState, type Ref } from 'react';
import { StepsList } from '../agent/StepsList';
import { AttachmentRow } from '../attachments/AttachmentTile';
import type { MessageRecord } from '../store/records';
import { IconButton } from '../theme/icons';
import { SYMBOL_URL } from '../theme/symbol';
import { copyText, COPIED_MS } from './clipboard';
import { MarkdownView } from './Markdown';
import { useShownMessages } from './useShownMessages';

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

const AiRow = memo(function AiRow({ message, last, live, onRegenerate }: AiRowProps) {
  const { content, steps } = message;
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
        {!live && content !== '' && (
          <div className="actions">
            <CopyButton text={content} />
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
  const { start, moreRef } = useShownMessages(msgs);
  return (
    <div className={busy ? 'thread live' : 'thread'}>
      {start > 0 && <div className="thread-more" ref={moreRef} />}
      {msgs.slice(start).map((message, shownIndex) => {
        const i = start + shownIndex;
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
