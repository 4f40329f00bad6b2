// One row of the history: the title (opens the conversation; double-click or F2 renames it, Delete asks to
// delete it), the matching excerpt during a search, and the rename and delete buttons for the mouse: the
// keyboard reaches the whole list through one Tab stop, the title of the row that holds it. Renaming edits the title in place: Enter or leaving the
// field keeps it, Escape cancels, an empty title keeps the previous one.
import { memo, useRef, useState, type KeyboardEvent } from 'react';
import type { ConversationRecord } from '../store/records';
import { Icon } from '../theme/icons';
import { renamedTitle, renameStart } from './rename';
import type { ExcerptPart, SearchHit } from './search';

function Marked({ parts }: { parts: ExcerptPart[] }) {
  return parts.map((part, i) => (part.match ? <mark key={i}>{part.text}</mark> : part.text));
}

export const ConversationRow = memo(function ConversationRow({
  conversation,
  active,
  hit,
  onSelect,
  onDelete,
  onRename,
  tabStop,
  position,
  onFocusRow,
  describedBy,
}: {
  conversation: ConversationRecord;
  active: boolean;
  /** The row whose title the Tab key reaches; the arrows move to the others. */
  tabStop: boolean;
  /** Place in the list and its length, for screen readers. */
  position: { at: number; of: number };
  onFocusRow: (id: string) => void;
  /** The id of the date heading the row sits under. */
  describedBy?: string;
  /** During a search: what matched. */
  hit?: SearchHit;
  onSelect: (id: string, messageIndex?: number) => void;
  onDelete: (conversation: ConversationRecord) => void;
  onRename: (id: string, title: string) => void;
}) {
  const [editing, setEditing] = useState(false);
  const titleRef = useRef<HTMLButtonElement>(null);
  const done = useRef(false);

  const finish = (keep: boolean, typed: string) => {
    if (done.current) return;
    done.current = true;
    setEditing(false);
    if (keep) {
      const title = renamedTitle(conversation.title, typed);
      if (title !== conversation.title) onRename(conversation.id, title);
    }
    // Back on the title once the field is gone.
    requestAnimationFrame(() => titleRef.current?.focus());
  };

  const startEditing = () => {
    done.current = false;
    setEditing(true);
  };

  const onFieldKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      finish(true, event.currentTarget.value);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      finish(false, '');
    }
  };

  const onTitleKey = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (event.key === 'F2') {
      event.preventDefault();
      startEditing();
    } else if (event.key === 'Delete') {
      event.preventDefault();
      onDelete(conversation);
    }
  };

  const className = active ? 'conv active' : 'conv';
  const item = { role: 'listitem', 'aria-posinset': position.at, 'aria-setsize': position.of } as const;
  if (editing) {
    return (
      <div className={`${className} renaming`} {...item}>
        <input
          className="conv-rename"
          aria-label="Nouveau titre de la conversation"
          dir="auto"
          defaultValue={renameStart(conversation.title)}
          autoFocus
          onFocus={(event) => event.currentTarget.select()}
          onKeyDown={onFieldKey}
          onBlur={(event) => finish(true, event.currentTarget.value)}
        />
      </div>
    );
  }
  return (
    <div className={className} {...item}>
      <button
        ref={titleRef}
        type="button"
        className="conv-title"
        tabIndex={tabStop ? 0 : -1}
        aria-keyshortcuts="F2 Delete"
        aria-describedby={describedBy}
        onFocus={() => onFocusRow(conversation.id)}
        onKeyDown={onTitleKey}
        title={conversation.title}
        dir="auto"
        aria-current={active ? 'page' : undefined}
        onClick={() => onSelect(conversation.id, hit && hit.messageIndex >= 0 ? hit.messageIndex : undefined)}
        onDoubleClick={startEditing}
      >
        <span className="conv-name">{hit ? <Marked parts={hit.title} /> : conversation.title}</span>
        {hit && hit.excerpt.length > 0 && (
          <span className="conv-excerpt">
            <Marked parts={hit.excerpt} />
          </span>
        )}
      </button>
      <button
        type="button"
        className="conv-del conv-act"
        aria-label="Renommer"
        title="Renommer (F2)"
        tabIndex={-1}
        onClick={startEditing}
      >
        <Icon name="edit" small />
      </button>
      <button
        type="button"
        className="conv-del"
        aria-label="Supprimer"
        title="Supprimer (Suppr)"
        tabIndex={-1}
        onClick={() => onDelete(conversation)}
      >
        <Icon name="trash" small />
      </button>
    </div>
  );
});
