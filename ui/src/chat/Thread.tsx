// The message thread: user bubbles (plain text, copy and edit) and assistant replies (steps, Markdown,
// actions). Each row carries its message's index, so a search result can scroll to it.
import { memo, useCallback, useEffect, useMemo, useRef, useState, type Ref } from 'react';
import { StepsList } from '../agent/StepsList';
import { AttachmentRow } from '../attachments/AttachmentTile';
import type { AttachmentRecord, MessageRecord, SourceRecord } from '../store/records';
import { IconButton } from '../theme/icons';
import { SYMBOL_URL } from '../theme/symbol';
import { copyText, COPIED_MS } from '../theme/clipboard';
import { DetailsDisclosure, splitDetails } from '../theme/ErrorDetails';
import { MarkdownView } from './Markdown';
import { useShownMessages } from './useShownMessages';
import { FAR_CLASS, useFarMessages } from './useFarMessages';
import { MessageEditor } from './MessageEditor';
import { replyStatsText } from '../conversation/replyStats';
import { SourceChips } from './SourceChips';
import type { TurnQuestion } from '../conversation/question';
import { TurnQuestionPanel } from './TurnQuestionPanel';

/** "Seul le début de « Rapport.pdf » a été envoyé au modèle." under a document sent cut. */
export function startOnlyNotice(name: string): string {
  return `Seul le début de «\u202f${name}\u202f» a été envoyé au modèle.`;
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

/** How long a reply may show no progress before the thread says it is still waiting. */
export const QUIET_MS = 10_000;
export const LOADING_MODEL_TEXT = 'Chargement du modèle…';

/**
 * True once `activity` has stayed the same for QUIET_MS while `live`; false again at the next change.
 * `activity` is compared by identity.
 */
function useQuiet(live: boolean, activity: unknown): boolean {
  const [quietAt, setQuietAt] = useState<unknown>(undefined);
  useEffect(() => {
    if (!live) return;
    const timer = setTimeout(() => setQuietAt(activity), QUIET_MS);
    return () => clearTimeout(timer);
  }, [live, activity]);
  return live && quietAt === activity;
}

function TypingDots() {
  return (
    <div className="typing" role="status" aria-label="ZUMLI réfléchit">
      <span />
      <span />
      <span />
    </div>
  );
}

interface UserRowProps {
  message: MessageRecord;
  index: number;
  /** Rendered again after being far from the window: no entrance. */
  returning?: boolean;
  /** A reply is being produced: no edit can start. */
  busy: boolean;
  editing: boolean;
  onEdit: (index: number | null) => void;
  onSubmitEdit: (index: number, text: string, atts: AttachmentRecord[]) => void;
}

const UserRow = memo(function UserRow({
  message,
  index,
  returning = false,
  busy,
  editing,
  onEdit,
  onSubmitEdit,
}: UserRowProps) {
  const className = returning ? 'row-user returning' : 'row-user';
  if (editing) {
    return (
      <div className={className} data-msg={index}>
        <MessageEditor
          message={message}
          onCancel={() => onEdit(null)}
          onSubmit={(text, atts) => onSubmitEdit(index, text, atts)}
        />
      </div>
    );
  }
  return (
    <div className={className} data-msg={index}>
      <div className="user-col">
        {message.atts && message.atts.length > 0 && <AttachmentRow atts={message.atts} sent />}
        {(message.atts ?? [])
          .filter((a) => a.startChars !== undefined)
          .map((a, i) => (
            <p key={i} className="doc-notice" role="note">
              {startOnlyNotice(a.name)}
            </p>
          ))}
        {message.content !== '' && (
          <div className="bubble" dir="auto">
            {message.content}
          </div>
        )}
        {!busy && (
          <div className="actions">
            <CopyButton text={message.content} />
            <IconButton label="Modifier" icon="edit" onClick={() => onEdit(index)} />
          </div>
        )}
      </div>
    </div>
  );
});

interface AiRowProps {
  message: MessageRecord;
  index: number;
  /** Rendered again after being far from the window: no entrance. */
  returning?: boolean;
  last: boolean;
  /** This reply is the one being produced. */
  live: boolean;
  onRegenerate: () => void;
  /** The question or progress of the reply waiting to start. */
  waiting: TurnQuestion | null;
  /** The passages of documents the question was sent with, and the question. */
  sources?: readonly SourceRecord[];
  question?: string;
}

export const STOPPED_NOTE = 'Réponse interrompue.';

const AiRow = memo(function AiRow({
  message,
  index,
  returning = false,
  last,
  live,
  onRegenerate,
  waiting,
  sources,
  question = '',
}: AiRowProps) {
  const { content, steps, meta } = message;
  // A reply with nothing in it and no figures was cut short: the window closed or failed while it came. It
  // says so, like a stopped one, instead of showing an empty bubble.
  const stopped = message.stopped === true || (!live && !waiting && content === '' && !meta);
  // A new token whenever the reply changes (text or steps).
  const activity = useMemo(() => ({ content, steps }), [content, steps]);
  const quiet = useQuiet(live, activity);
  // A failure of the engine may carry its raw answer: shown only on request.
  const { shown, details } = splitDetails(content);
  return (
    <div className={returning ? 'row-ai returning' : 'row-ai'} data-msg={index}>
      <img className="msg-logo" src={SYMBOL_URL} alt="" draggable={false} />
      <div className="ai-body">
        {steps && steps.length > 0 && <StepsList steps={steps} />}
        {waiting && <TurnQuestionPanel question={waiting} />}
        {content !== '' ? (
          <>
            <MarkdownView text={shown} streaming={live} />
            {details !== null && <DetailsDisclosure details={details} />}
            {/* Fragments stopped coming: the reply is not over, the engine is still at work. */}
            {quiet && <TypingDots />}
          </>
        ) : (
          live &&
          !waiting && (
            <>
              <TypingDots />
              {quiet && !(steps && steps.length > 0) && (
                <div className="typing-note" role="status">
                  {LOADING_MODEL_TEXT}
                </div>
              )}
            </>
          )
        )}
        {!live && stopped && <p className="stopped-note">{STOPPED_NOTE}</p>}
        {!live && sources && sources.length > 0 && <SourceChips sources={sources} question={question} />}
        {!live && (content !== '' || stopped) && (
          <div className="actions">
            {content !== '' && <CopyButton text={content} />}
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
  editingIndex = null,
  onEdit = () => {},
  onSubmitEdit = () => {},
  endRef,
  waiting = null,
  include,
}: {
  msgs: MessageRecord[];
  busy: boolean;
  onRegenerate: () => void;
  /** The user message being edited, if any. */
  editingIndex?: number | null;
  onEdit?: (index: number | null) => void;
  onSubmitEdit?: (index: number, text: string, atts: AttachmentRecord[]) => void;
  endRef: Ref<HTMLDivElement>;
  /** The question or progress of this conversation's last reply. */
  waiting?: TurnQuestion | null;
  /** A message to render however far back it lies (a search result being shown). */
  include?: number;
}) {
  const { start, moreRef } = useShownMessages(msgs, include);
  const threadRef = useRef<HTMLDivElement>(null);
  const count = msgs.length;
  // The last message (the reply being written, the one the user just sent), the one being edited and the one
  // a search result asked for stay rendered.
  const keep = useCallback(
    (index: number) => index === count - 1 || index === editingIndex || index === include,
    [count, editingIndex, include],
  );
  const far = useFarMessages(threadRef, msgs, keep);
  return (
    <div className={busy ? 'thread live' : 'thread'} ref={threadRef}>
      {start > 0 && <div className="thread-more" ref={moreRef} />}
      {msgs.slice(start).map((message, shownIndex) => {
        const i = start + shownIndex;
        const last = i === msgs.length - 1;
        const height = keep(i) ? undefined : far.heights.get(message);
        if (height !== undefined) {
          return <div key={i} className={FAR_CLASS} data-msg={i} style={{ height }} aria-hidden="true" />;
        }
        return message.role === 'user' ? (
          <UserRow
            key={i}
            message={message}
            index={i}
            returning={far.returned.has(message)}
            busy={busy}
            editing={i === editingIndex}
            onEdit={onEdit}
            onSubmitEdit={onSubmitEdit}
          />
        ) : (
          <AiRow
            key={i}
            message={message}
            index={i}
            returning={far.returned.has(message)}
            last={last}
            live={last && busy}
            onRegenerate={onRegenerate}
            waiting={last ? waiting : null}
            sources={msgs[i - 1]?.role === 'user' ? msgs[i - 1].sources : undefined}
            question={msgs[i - 1]?.content}
          />
        );
      })}
      <div className="thread-end" ref={endRef} />
    </div>
  );
}
