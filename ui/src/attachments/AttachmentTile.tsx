import type { AttachmentRecord } from '../store/records';
import { Icon } from '../theme/icons';
import './attachments.css';
import { documentSummary } from '../store/attachmentText';
import { readingText } from './documents';
import { ThreadPicture } from './ThreadPicture';

/** A document being read: its name, the progress and a button that cancels the reading. */
export function ReadingTile({
  name,
  share,
  onCancel,
}: {
  name: string;
  share: number;
  onCancel: () => void;
}) {
  const text = readingText(share);
  return (
    <div className="att text reading">
      <Icon name="file" />
      <span className="att-body">
        <span className="att-name" title={name} dir="auto">
          {name}
        </span>
        <span className="att-sub" role="status">
          {text}
        </span>
        <span
          className="att-bar"
          role="progressbar"
          aria-label={`Lecture de ${name}`}
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={Math.floor(share * 100)}
        >
          <span style={{ width: `${Math.floor(share * 100)}%` }} />
        </span>
      </span>
      <button
        type="button"
        className="att-cancel"
        aria-label={`Annuler la lecture de ${name}`}
        onClick={onCancel}
      >
        Annuler
      </button>
    </div>
  );
}

/** One attachment: the picture itself or the file icon with the name; removable while still pending. */
export function AttachmentTile({ att, onRemove }: { att: AttachmentRecord; onRemove?: () => void }) {
  const remove = onRemove && (
    <button
      type="button"
      className="att-x"
      aria-label={`Retirer ${att.name}`}
      title={`Retirer ${att.name}`}
      onClick={onRemove}
    >
      <Icon name="x" small />
    </button>
  );
  if (att.kind === 'image') {
    return (
      <div className="att image">
        <img src={att.data} alt={att.name} />
        {remove}
      </div>
    );
  }
  if (att.kind === 'document') {
    return (
      <div className="att text document">
        <Icon name="file" />
        <span className="att-body">
          <span className="att-name" title={att.name} dir="auto">
            {att.name}
          </span>
          <span className="att-sub">{documentSummary(att)}</span>
        </span>
        {remove}
      </div>
    );
  }
  return (
    <div className="att text">
      <Icon name="file" />
      <span className="att-name" title={att.name} dir="auto">
        {att.name}
      </span>
      {remove}
    </div>
  );
}

/**
 * A row of attachment tiles; with `onRemove` every tile gets its remove button. In the thread (`sent`),
 * pictures show as small copies that open at full size.
 */
export function AttachmentRow({
  atts,
  pending = false,
  sent = false,
  onRemove,
}: {
  atts: AttachmentRecord[];
  pending?: boolean;
  sent?: boolean;
  onRemove?: (index: number) => void;
}) {
  return (
    <div className={pending ? 'att-row pending' : 'att-row'}>
      {atts.map((att, i) =>
        sent && att.kind === 'image' ? (
          <ThreadPicture key={i} att={att} />
        ) : (
          <AttachmentTile key={i} att={att} onRemove={onRemove && (() => onRemove(i))} />
        ),
      )}
    </div>
  );
}
