// The history of the sidebar: the search field, then either every conversation under its date heading or,
// while a query is typed, the conversations that match, with the matching words highlighted.
import { useEffect, useId, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import type { ConversationRecord } from '../store/records';
import { Icon } from '../theme/icons';
import { ConversationRow } from './ConversationRow';
import { groupByDate } from './dateGroups';
import { HistorySearch } from './search';
import './history.css';

/** Results drawn at most; the others are counted, so that a one-letter query stays quick. */
export const RESULTS_SHOWN = 50;
/** Longest slice of folding the history for the search between two frames. */
const PREPARE_SLICE_MS = 8;
/** How often the date headings are brought up to date. */
export const CLOCK_MS = 60_000;

export interface HistoryPanelProps {
  /** Newest first. */
  history: ConversationRecord[];
  loaded: boolean;
  currentId: string | null;
  onSelect: (id: string, messageIndex?: number) => void;
  onDelete: (conversation: ConversationRecord) => void;
  onRename: (id: string, title: string) => void;
  /** Asks for the sidebar to be shown (Ctrl+F while it is hidden). */
  onReveal: () => void;
}

export function HistoryPanel({
  history,
  loaded,
  currentId,
  onSelect,
  onDelete,
  onRename,
  onReveal,
}: HistoryPanelProps) {
  const [query, setQuery] = useState('');
  const listId = useId();
  const fieldRef = useRef<HTMLInputElement>(null);
  const search = useMemo(() => new HistorySearch(), []);
  // The headings move on as time passes (past midnight, "Aujourd'hui" becomes "Hier").
  const [now, setNow] = useState(Date.now);
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), CLOCK_MS);
    return () => clearInterval(timer);
  }, []);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === 'f') {
        event.preventDefault();
        onReveal();
        fieldRef.current?.focus();
        fieldRef.current?.select();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onReveal]);

  // One Tab stop for the whole list: the row last focused, else the open conversation, else the first.
  const [focusedId, setFocusedId] = useState<string | null>(null);
  const onListKey = (event: ReactKeyboardEvent<HTMLElement>) => {
    const keys = ['ArrowDown', 'ArrowUp', 'Home', 'End'];
    if (!keys.includes(event.key) || !(event.target instanceof HTMLElement)) return;
    if (!event.target.classList.contains('conv-title')) return;
    const titles = Array.from(event.currentTarget.querySelectorAll<HTMLElement>('.conv-title'));
    const at = titles.indexOf(event.target);
    const next =
      event.key === 'Home'
        ? 0
        : event.key === 'End'
          ? titles.length - 1
          : Math.min(titles.length - 1, Math.max(0, at + (event.key === 'ArrowDown' ? 1 : -1)));
    event.preventDefault();
    titles[next]?.focus();
  };

  // Folding a long history takes a while: it is done in short slices between frames once the field has the
  // focus, so the window never freezes; a keystroke that comes first folds the rest itself.
  const preparing = useRef<number | null>(null);
  const stopPreparing = () => {
    if (preparing.current !== null) clearTimeout(preparing.current);
    preparing.current = null;
  };
  const prepareSoon = () => {
    stopPreparing();
    const list = history;
    const step = (from: number) => {
      const next = search.prepare(list, from, PREPARE_SLICE_MS);
      preparing.current = next < list.length ? window.setTimeout(() => step(next), 0) : null;
    };
    preparing.current = window.setTimeout(() => step(0), 0);
  };
  useEffect(() => stopPreparing, []);

  const matches = useMemo(() => search.matches(history, query), [search, history, query]);
  const hits = useMemo(
    () => matches?.slice(0, RESULTS_SHOWN).map((c) => search.hit(c, query)) ?? null,
    [search, matches, query],
  );
  const groups = useMemo(
    () => (matches === null ? groupByDate(history, (c) => c.updated, now) : []),
    [history, matches, now],
  );

  const shownIds =
    hits !== null ? hits.map((hit) => hit.conversation.id) : groups.flatMap((g) => g.items.map((c) => c.id));
  const stopId = [focusedId, currentId].find((id) => id !== null && shownIds.includes(id)) ?? shownIds[0];
  const rowProps = (id: string) => ({
    tabStop: id === stopId,
    position: { at: shownIds.indexOf(id) + 1, of: shownIds.length },
    onFocusRow: setFocusedId,
  });

  let body;
  if (hits !== null) {
    body = (
      <>
        {hits.map((hit) => (
          <ConversationRow
            key={hit.conversation.id}
            conversation={hit.conversation}
            active={hit.conversation.id === currentId}
            hit={hit}
            {...rowProps(hit.conversation.id)}
            onSelect={onSelect}
            onDelete={onDelete}
            onRename={onRename}
          />
        ))}
        {matches !== null && matches.length === 0 && (
          <div className="conv-empty">
            Aucune conversation ne correspond à «&#8239;{query.trim()}&#8239;».
          </div>
        )}
        {matches !== null && matches.length > RESULTS_SHOWN && (
          <div className="conv-empty">
            {matches.length - RESULTS_SHOWN} autres conversations correspondent&#8239;: précisez la recherche.
          </div>
        )}
      </>
    );
  } else if (loaded && history.length === 0) {
    body = <div className="conv-empty">Aucune conversation.</div>;
  } else {
    body = groups.map((group) => (
      <div key={group.label} className="conv-group" role="presentation">
        <div className="conv-group-label" id={`${listId}-${group.label}`} aria-hidden="true">
          {group.label}
        </div>
        {group.items.map((c) => (
          <ConversationRow
            key={c.id}
            conversation={c}
            active={c.id === currentId}
            {...rowProps(c.id)}
            describedBy={`${listId}-${group.label}`}
            onSelect={onSelect}
            onDelete={onDelete}
            onRename={onRename}
          />
        ))}
      </div>
    ));
  }

  const count =
    matches === null
      ? ''
      : `${matches.length} conversation${matches.length > 1 ? 's' : ''} trouvée${matches.length > 1 ? 's' : ''}`;
  return (
    <>
      <div className="search-box">
        <Icon name="search" small />
        <input
          ref={fieldRef}
          type="search"
          className="search-field"
          placeholder="Rechercher"
          aria-label="Rechercher dans les conversations"
          aria-controls={listId}
          aria-keyshortcuts="Control+F"
          value={query}
          onFocus={() => prepareSoon()}
          onBlur={() => stopPreparing()}
          onChange={(event) => setQuery(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === 'Escape' && query !== '') {
              event.preventDefault();
              event.stopPropagation();
              setQuery('');
            }
          }}
        />
        <span className="kbd" aria-hidden="true">
          Ctrl F
        </span>
      </div>
      <div className="side-label">{matches === null ? 'Historique' : 'Résultats'}</div>
      <div className="sr-only" role="status">
        {count}
      </div>
      <nav className="conv-list" aria-label={matches === null ? 'Historique' : 'Résultats de la recherche'}>
        {/* A list only while it has rows: an empty one (or one holding only a message) is no list. */}
        <div id={listId} role={shownIds.length > 0 ? 'list' : undefined} onKeyDown={onListKey}>
          {body}
        </div>
      </nav>
    </>
  );
}
