// The sidebar: brand, new conversation, history, local status and the account row.
import { memo } from 'react';
import type { ConversationRecord } from '../store/records';
import { Icon, IconButton } from '../theme/icons';
import { SYMBOL_URL } from '../theme/symbol';

const ConversationItem = memo(function ConversationItem({
  conversation,
  active,
  onSelect,
  onDelete,
}: {
  conversation: ConversationRecord;
  active: boolean;
  onSelect: (id: string) => void;
  onDelete: (conversation: ConversationRecord) => void;
}) {
  return (
    <div className={active ? 'conv active' : 'conv'}>
      <button type="button" className="conv-title" onClick={() => onSelect(conversation.id)}>
        {conversation.title}
      </button>
      <button
        type="button"
        className="conv-del"
        aria-label="Supprimer"
        title="Supprimer"
        onClick={() => onDelete(conversation)}
      >
        <Icon name="trash" small />
      </button>
    </div>
  );
});

export interface SidebarProps {
  open: boolean;
  userName: string;
  history: ConversationRecord[];
  loaded: boolean;
  currentId: string | null;
  onNew: () => void;
  onSelect: (id: string) => void;
  onDelete: (conversation: ConversationRecord) => void;
  onSignOut: () => void;
  /** What the status box says of the engine in use. */
  engineStatus: string;
  onSettings: () => void;
}

export function Sidebar(props: SidebarProps) {
  const {
    open,
    userName,
    history,
    loaded,
    currentId,
    onNew,
    onSelect,
    onDelete,
    onSignOut,
    engineStatus,
    onSettings,
  } = props;
  return (
    <aside className={open ? 'sidebar' : 'sidebar closed'}>
      <div className="side-inner">
        <div className="brand">
          <img className="logo brand-logo" src={SYMBOL_URL} alt="" draggable={false} />
          <div className="brand-text">
            <div className="brand-name">ZUMLI AI</div>
            <div className="brand-tag">Your AI. Your machine. Your control.</div>
          </div>
        </div>
        <button type="button" className="new-btn" onClick={onNew}>
          <span className="new-label">
            <Icon name="plus" /> Nouvelle conversation
          </span>
          <span className="kbd">Ctrl K</span>
        </button>
        <div className="side-label">Historique</div>
        <nav className="conv-list">
          {loaded && history.length === 0 ? (
            <div className="conv-empty">Aucune conversation.</div>
          ) : (
            history.map((c) => (
              <ConversationItem
                key={c.id}
                conversation={c}
                active={c.id === currentId}
                onSelect={onSelect}
                onDelete={onDelete}
              />
            ))
          )}
        </nav>
        <div className="status">
          <span className="status-dot" /> {engineStatus}
        </div>
        <div className="account">
          <span className="avatar">{userName.charAt(0).toUpperCase()}</span>
          <span className="account-name">{userName}</span>
          <IconButton label="Paramètres" icon="gear" onClick={onSettings} />
          <IconButton label="Se déconnecter" icon="logout" onClick={onSignOut} />
        </div>
      </div>
    </aside>
  );
}
