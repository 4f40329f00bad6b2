// The main screen of a signed-in user: history, thread, composer, theme and agent-mode controls. It shows the
// open conversation (see useConversation) and holds only what is the screen's own: its dialogs, the sidebar,
// the theme and the engine's notices.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { SignedInUser } from '../accounts/accounts';
import { ApprovalDialog } from '../agent/ApprovalDialog';
import { settingsGet, type CoreSettings } from '../bridge/commands';
import { useConversation } from '../conversation/useConversation';
import { useEngine } from '../models/useEngine';
import { useModels } from '../models/useModels';
import { engineStatus } from '../settings/engineAddress';
import { SettingsDialog } from '../settings/SettingsDialog';
import { ConfirmDialog } from '../theme/ConfirmDialog';
import { useConversationActions } from '../history/useConversationActions';
import { useHistoryBackup } from '../history/useHistoryBackup';
import { useMessageFocus } from '../history/useMessageFocus';
import { useNotice } from '../theme/useNotice';
import { ChangePasswordDialog, PASSWORD_CHANGED } from '../accounts/ChangePasswordDialog';
import type { ConversationRecord } from '../store/records';
import { SaveFailureBanner } from './SaveFailureBanner';
import { Icon } from '../theme/icons';
import { Composer } from './Composer';
import { DeleteDialog } from './DeleteDialog';
import { EmptyState } from './EmptyState';
import { EngineNotice } from './EngineNotice';
import { useReplyAnnouncement } from './announceReply';
import { Sidebar } from './Sidebar';
import { Thread } from './Thread';
import { agentModeLine, TopBar } from './TopBar';
import { folderName } from '../agent/workFolder';
import { useAgentSettings } from './useAgentSettings';
import { useFileDrop } from './useFileDrop';
import { useStickToBottom } from './useStickToBottom';
import { useTheme } from './useTheme';
import './chat.css';

/** Some dialog of the page is open. */
function dialogOpen(): boolean {
  return document.querySelector('[role="dialog"], [role="alertdialog"], dialog[open]') !== null;
}

export function MainScreen({
  user,
  onSignOut,
  startNotice = [],
}: {
  user: SignedInUser;
  onSignOut: () => void;
  /** Notices from the start sequence (a chosen model that left the engine) and the sign-in (no keyring). */
  startNotice?: readonly string[];
}) {
  const textareaRef = useRef<HTMLTextAreaElement>(null);
  const scrollBoxRef = useRef<HTMLDivElement>(null);
  const engine = useEngine();
  const conversation = useConversation(user.id, {
    engine: engine.described,
    stickToBottom: () => scroll.stick(),
    agentMode: () => (agent.workFolder === null ? null : { root: agent.workFolder, auto: agent.auto }),
  });
  const { current, currentId, msgs, busy, draft } = conversation;
  const [deleteTarget, setDeleteTarget] = useState<ConversationRecord | null>(null);
  const [sidebarOpen, setSidebarOpen] = useState(true);
  const [dark, toggleTheme] = useTheme();
  const models = useModels(engine.description);
  const [settings, setSettings] = useState<CoreSettings | null>(null);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [notices, setNotices] = useState<string[]>(() => startNotice.filter((text) => text !== ''));
  const notice = useNotice();
  const backup = useHistoryBackup(conversation.convs, conversation.setConvs, notice.show);
  const [passwordOpen, setPasswordOpen] = useState(false);
  const accountActions = [
    ...backup.menu,
    { label: 'Changer le mot de passe', onSelect: () => setPasswordOpen(true) },
  ];
  const agent = useAgentSettings({ confirm: conversation.askConfirm, notify: notice.show });

  useEffect(() => {
    textareaRef.current?.focus();
  }, []);

  useEffect(() => {
    settingsGet().then(
      (value) => {
        setSettings(value);
        if (value.notice) setNotices((list) => [...list, value.notice]);
      },
      () => {},
    );
  }, []);

  // The reply's question and the download's Annuler go away once used: the composer takes the focus.
  useEffect(() => {
    const active = document.activeElement;
    if (active === null || active === document.body) textareaRef.current?.focus();
  }, [conversation.question]);

  const scroll = useStickToBottom(msgs, busy, currentId);
  const focusMessage = useMessageFocus(scrollBoxRef, scroll.unstick);
  const conversationMenu = useConversationActions(current, notice.show);
  useReplyAnnouncement(msgs, busy);

  const { stop, newConversation: startNew, select } = conversation;
  const stopReply = useCallback(() => {
    stop();
    textareaRef.current?.focus();
  }, [stop]);
  const newConversation = useCallback(() => {
    startNew();
    textareaRef.current?.focus();
  }, [startNew]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'k') {
        event.preventDefault();
        newConversation();
      }
      // Escape stops the reply unless a dialog is open (the dialog takes Escape for itself).
      if (event.key === 'Escape' && busy && !event.defaultPrevented && !dialogOpen()) {
        event.preventDefault();
        stopReply();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [newConversation, stopReply, busy]);

  const drop = useFileDrop(draft.addFiles);

  const selectConversation = useCallback(
    (id: string, messageIndex?: number) => {
      select(id, messageIndex);
      if (messageIndex !== undefined) focusMessage(messageIndex);
    },
    [select, focusMessage],
  );
  const revealSidebar = useCallback(() => setSidebarOpen(true), []);
  const askDelete = useCallback((c: ConversationRecord) => setDeleteTarget(c), []);
  const cancelDelete = useCallback(() => setDeleteTarget(null), []);
  const confirmDelete = () => {
    if (deleteTarget === null) return;
    conversation.remove(deleteTarget.id);
    setDeleteTarget(null);
  };

  /** Where focus goes when a dialog closes and the control that opened it is gone. */
  const composerFocus = useCallback(() => textareaRef.current, []);

  const signOut = async () => {
    await conversation.flush().catch(() => {});
    onSignOut();
  };

  return (
    <div className="app" {...drop.handlers}>
      {deleteTarget && (
        <DeleteDialog
          conversation={deleteTarget}
          onCancel={cancelDelete}
          onConfirm={confirmDelete}
          fallbackFocus={composerFocus}
        />
      )}
      {conversation.approval && (
        <ApprovalDialog
          step={conversation.approval.step}
          context={conversation.approval.context}
          onAnswer={conversation.approval.answer}
          onStop={stopReply}
          fallbackFocus={composerFocus}
        />
      )}
      {conversation.confirm && (
        <ConfirmDialog
          request={conversation.confirm}
          onClose={conversation.closeConfirm}
          fallbackFocus={composerFocus}
        />
      )}
      {settingsOpen && (
        <SettingsDialog
          onClose={() => setSettingsOpen(false)}
          model={{ current: models.current, installed: models.installed, choose: models.choose }}
          theme={{ dark, toggle: toggleTheme }}
          fallbackFocus={composerFocus}
          onSaved={(next) => {
            setSettings(next);
            // The engine described anew brings its models and its chosen one.
            void engine.refresh();
          }}
        />
      )}
      {passwordOpen && (
        <ChangePasswordDialog
          userId={user.id}
          onClose={() => setPasswordOpen(false)}
          onChanged={() => {
            setPasswordOpen(false);
            notice.show(PASSWORD_CHANGED);
          }}
          fallbackFocus={composerFocus}
        />
      )}
      {backup.element}
      {notice.element}
      {drop.dragOver && (
        <div className="dropzone">
          <Icon name="clip" /> Déposez vos fichiers ou images ici
        </div>
      )}
      <Sidebar
        open={sidebarOpen}
        userName={user.name}
        history={conversation.history}
        loaded={conversation.loaded}
        currentId={currentId}
        onNew={newConversation}
        onSelect={selectConversation}
        onDelete={askDelete}
        onRename={conversation.rename}
        onReveal={revealSidebar}
        accountActions={accountActions}
        onSignOut={() => void signOut()}
        engineStatus={engineStatus(
          settings === null
            ? null
            : {
                remote: settings.remote,
                host: settings.host,
                address_in_use: settings.address_in_use,
                // A server lists its own models; the app downloads those of every other engine.
                server: engine.description !== null && !engine.description.can.download,
              },
        )}
        onSettings={() => setSettingsOpen(true)}
      />
      <main className="main">
        <TopBar
          title={current?.title ?? 'Nouvelle conversation'}
          agent={agent}
          dark={dark}
          sidebarOpen={sidebarOpen}
          onToggleSidebar={() => setSidebarOpen((open) => !open)}
          onToggleTheme={toggleTheme}
          models={models}
          menu={conversationMenu}
        />
        {conversation.saveError !== null && (
          <SaveFailureBanner cause={conversation.saveError} onRetry={conversation.saveNow} />
        )}
        {notices.length > 0 && (
          <EngineNotice text={notices[0]} onClose={() => setNotices((list) => list.slice(1))} />
        )}
        <div className="scroll" ref={scrollBoxRef}>
          {msgs.length === 0 ? (
            <EmptyState userName={user.name} onSuggestion={conversation.send} />
          ) : (
            <Thread
              msgs={msgs}
              busy={busy}
              onRegenerate={conversation.regenerate}
              editingIndex={conversation.editing}
              onEdit={conversation.startEdit}
              onSubmitEdit={conversation.submitEdit}
              endRef={scroll.endRef}
              waiting={conversation.question}
              include={conversation.foundIndex}
            />
          )}
        </div>
        <Composer
          draft={draft.text}
          onDraft={draft.setText}
          pending={draft.pending}
          onRemovePending={draft.removePending}
          reading={draft.reading}
          error={draft.error}
          busy={busy}
          onSend={() => conversation.send()}
          onStop={stopReply}
          onFiles={draft.addFiles}
          textareaRef={textareaRef}
          agentLine={
            agent.workFolder === null ? null : agentModeLine(folderName(agent.workFolder), agent.auto)
          }
        />
      </main>
    </div>
  );
}
