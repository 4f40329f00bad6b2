// The message thread: user bubbles (plain text) and assistant replies (steps, Markdown, actions).
import { memo, useEffect, useRef, useState, type Ref } from 'react';
import { StepsList } from '../agent/StepsList';
import { AttachmentRow } from '../attachments/AttachmentTile';
import type { MessageRecord } from '../store/records';
import { IconButton } from '../theme/icons';
import { SYMBOL_URL } from '../theme/symbol';
import { formatBytes } from '../models/downloadMeter';
import { copyText, COPIED_MS } from './clipboard';
import { MarkdownView } from './Markdown';
import { replyStatsText } from './replyStats';
import type { VisionPrompt } from './turn';

export function visionQuestion(approxBytes: number): string {
  return `Le modèle de vision (≈ ${formatBytes(approxBytes)}) doit être téléchargé une seule fois. Télécharger ?`;
}

/** The vision model's question or download, inside the reply that waits for it. */
function VisionPanel({ prompt }: { prompt: VisionPrompt }) {
  if (prompt.phase === 'ask') {
    return (
      <div className="vision-panel" role="group" aria-label="Modèle de vision">
        <p>{visionQuestion(prompt.approxBytes)}</p>
        <div className="vision-actions">
          <button type="button" className="btn primary" onClick={() => prompt.answer(true)}>
            Télécharger
          </button>
          <button type="button" className="btn ghost" onClick={() => prompt.answer(false)}>
            Annuler
          </button>
        </div>
      </div>
    );
  }
  return (
    <div className="vision-panel" role="status" aria-label="Téléchargement du modèle de vision">
      <p>Téléchargement du modèle de vision{prompt.percent !== null && ` — ${prompt.percent} %`}</p>
      <div className="bar">
        <div style={{ width: `${prompt.percent ?? 4}%` }} />
      </div>
      {prompt.detail && <p className="vision-detail">{prompt.detail}</p>}
    </div>
  );
}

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
  /** The vision model's question or download, on the reply waiting for it. */
  vision: VisionPrompt | null;
}

const AiRow = memo(function AiRow({ message, last, live, onRegenerate, vision }: AiRowProps) {
  const { content, steps, meta } = message;
  return (
    <div className="row-ai">
      <img className="msg-logo" src={SYMBOL_URL} alt="" draggable={false} />
      <div className="ai-body">
        {steps && steps.length > 0 && <StepsList steps={steps} />}
        {vision && <VisionPanel prompt={vision} />}
        {content !== '' ? (
          <MarkdownView text={content} streaming={live} />
        ) : (
          live &&
          !vision && (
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
        {!live && meta && <div className="reply-stats">{replyStatsText(meta)}</div>}
      </div>
    </div>
  );
});

export function Thread({
  msgs,
  busy,
  onRegenerate,
  endRef,
  vision = null,
}: {
  msgs: MessageRecord[];
  busy: boolean;
  onRegenerate: () => void;
  endRef: Ref<HTMLDivElement>;
  /** The vision model's question or download for this conversation's last reply. */
  vision?: VisionPrompt | null;
}) {
  return (
    <div className="thread">
      {msgs.map((message, i) => {
        const last = i === msgs.length - 1;
        return message.role === 'user' ? (
          <UserRow key={i} message={message} />
        ) : (
          <AiRow
            key={i}
            message={message}
            last={last}
            live={last && busy}
            onRegenerate={onRegenerate}
            vision={last ? vision : null}
          />
        );
      })}
      <div className="thread-end" ref={endRef} />
    </div>
  );
}
