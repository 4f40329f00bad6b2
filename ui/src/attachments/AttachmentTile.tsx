import type { AttachmentRecord } from '../store/records';
import { Icon } from '../theme/icons';
import './attachments.css';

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

/** A row of attachment tiles; with `onRemove` every tile gets its remove button. */
export function AttachmentRow({
  atts,
  pending = false,
  onRemove,
}: {
  atts: AttachmentRecord[];
  pending?: boolean;
  onRemove?: (index: number) => void;
}) {
  return (
    <div className={pending ? 'att-row pending' : 'att-row'}>
      {atts.map((att, i) => (
        <AttachmentTile key={i} att={att} onRemove={onRemove && (() => onRemove(i))} />
      ))}
    </div>
  );
}
