// The sidebar: brand, new conversation, history, local status and the account row.
import { HistoryPanel } from '../history/HistoryPanel';
import type { EngineStatus } from '../settings/engineAddress';
import { MenuButton, type MenuItem } from '../theme/MenuButton';
import type { ConversationRecord } from '../store/records';
import { Icon, IconButton } from '../theme/icons';
import { SYMBOL_URL } from '../theme/symbol';

export interface SidebarProps {
  open: boolean;
  userName: string;
  history: ConversationRecord[];
  loaded: boolean;
  currentId: string | null;
  onNew: () => void;
  onSelect: (id: string, messageIndex?: number) => void;
  onDelete: (conversation: ConversationRecord) => void;
  onRename: (id: string, title: string) => void;
  onReveal: () => void;
  /** The account menu's items (the history's backup and restore). */
  accountActions: MenuItem[];
  onSignOut: () => void;
  /** What the status box says of the engine in use: where the conversation goes, and its link. */
  engineStatus: EngineStatus;
  onSettings: () => void;
}

export function Sidebar(props: SidebarProps) {
  const { open, userName, history, loaded, currentId, onNew, onSelect, onDelete, onRename, onReveal } = props;
  const { accountActions, onSignOut, engineStatus, onSettings } = props;
  return (
    // Closed, it is out of reach of Tab and of assistive technologies, not only out of sight.
    <aside className={open ? 'sidebar' : 'sidebar closed'} inert={!open}>
      <div className="side-inner">
        <div className="brand">
          <img className="logo brand-logo" src={SYMBOL_URL} alt="" draggable={false} />
          <div className="brand-text">
            <div className="brand-name">ZUMLI AI</div>
            <div className="brand-tag">Votre IA, votre machine, votre contrôle.</div>
          </div>
        </div>
        <button type="button" className="new-btn" onClick={onNew}>
          <span className="new-label">
            <Icon name="plus" /> Nouvelle conversation
          </span>
          <span className="kbd">Ctrl K</span>
        </button>
        <HistoryPanel
          history={history}
          loaded={loaded}
          currentId={currentId}
          onSelect={onSelect}
          onDelete={onDelete}
          onRename={onRename}
          onReveal={onReveal}
        />
        <div className={engineStatus.link === 'plain' ? 'status plain' : 'status'}>
          {engineStatus.link === 'encrypted' ? (
            <Icon name="lock" small />
          ) : (
            <span className="status-dot" aria-hidden="true" />
          )}
          <span className="status-text">{engineStatus.text}</span>
        </div>
        <div className="account">
          <span className="avatar">{userName.charAt(0).toUpperCase()}</span>
          <span className="account-name" title={userName} dir="auto">
            {userName}
          </span>
          <IconButton label="Paramètres" icon="gear" onClick={onSettings} />
          <MenuButton label="Menu du compte" items={accountActions} placement="above" />
          <IconButton label="Se déconnecter" icon="logout" onClick={onSignOut} />
        </div>
      </div>
    </aside>
  );
}
