// The main screen of a signed-in user: history, thread, composer, theme and agent-mode controls. It owns the
// screen state; replies are produced by runTurn and stored by the conversation store hook.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { SignedInUser } from '../accounts/accounts';
import { ApprovalDialog } from '../agent/ApprovalDialog';
import { useApprovals } from '../agent/approvals';
import { appendPending, intakeFiles } from '../attachments/intake';
import { settingsGet, type CoreSettings } from '../bridge/commands';
import { setEngineScope } from '../models/chosenModel';
import { useModels } from '../models/useModels';
import { engineStatus } from '../settings/engineAddress';
import { SettingsDialog } from '../settings/SettingsDialog';
import { ConfirmDialog, type ConfirmRequest } from '../theme/ConfirmDialog';
import { useConversationActions } from '../history/useConversationActions';
import { useHistoryBackup } from '../history/useHistoryBackup';
import { useMessageFocus } from '../history/useMessageFocus';
import { useNotice } from '../theme/useNotice';
import { ChangePasswordDialog, PASSWORD_CHANGED } from '../accounts/ChangePasswordDialog';
import type { AttachmentRecord, ConversationRecord, MessageRecord } from '../store/records';
import { useConversations } from '../store/useConversations';
import { SaveFailureBanner } from './SaveFailureBanner';
import { Icon } from '../theme/icons';
import { Composer, type ReadingDocument } from './Composer';
import { DeleteDialog } from './DeleteDialog';
import { editedHistory, needsConfirmation, REPLACE_WARNING } from './editResend';
import { EmptyState } from './EmptyState';
import { useReplyAnnouncement } from './announceReply';
import { ATTACHMENTS_ONLY_PROMPT, makeTitle } from './engineMessages';
import { Sidebar } from './Sidebar';
import { flushStreams } from './streamPacer';
import { Thread } from './Thread';
import { agentModeLine, TopBar } from './TopBar';
import { folderName } from '../agent/workFolder';
import { createConversation, runTurn } from './turn';
import type { ConversationChange, TurnHost, VisionPrompt } from './turnHost';
import { useAgentSettings } from './useAgentSettings';
import { useFileDrop } from './useFileDrop';
import { useStickToBottom } from './useStickToBottom';
import { useTheme } from './useTheme';
import './chat.css';

const NO_MESSAGES: MessageRecord[] = [];

/** The conversation with the largest `updated`, the earliest in list order among equals. */
export function newestConversation(list: ConversationRecord[]): ConversationRecord | null {
  let best: ConversationRecord | null = null;
  for (const c of list) if (best === null || c.updated > best.updated) best = c;
  return best;
}

/** Some dialog of the page is open. */
function dialogOpen(): boolean {
  return document.querySelector('[role="dialog"], [role="alertdialog"], dialog[open]') !== null;
}

/** A callback whose identity never changes but which always runs the latest version given. */
function useStableCallback<A extends unknown[], R>(fn: (...args: A) => R): (...args: A) => R {
  const ref = useRef(fn);
  useLayoutEffect(() => {
    ref.current = fn;
  });
  return useCallback((...args: A) => ref.current(...args), []);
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
  const { convs, setConvs, loaded, flush, saveNow, saveError } = useConversations(user.id);
  const [currentId, setCurrentId] = useState<string | null>(null);
  const [selectedOnLoad, setSelectedOnLoad] = useState(false);
  const [draft, setDraft] = useState('');
  const [pending, setPending] = useState<AttachmentRecord[]>([]);
  const [attError, setAttError] = useState('');
  const [reading, setReading] = useState<ReadingDocument[]>([]);
  const readingIds = useRef(0);
  const [deleteTarget, setDeleteTarget] = useState<ConversationRecord | null>(null);
  const [busy, setBusyState] = useState(false);
  const [sidebarOpen, setSidebarOpen] = useState(true);
  const [dark, toggleTheme] = useTheme();
  const { controller, pending: approval } = useApprovals();
  const models = useModels();
  const [engine, setEngine] = useState<CoreSettings | null>(null);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [notices, setNotices] = useState<string[]>(() => startNotice.filter((text) => text !== ''));
  const [vision, setVision] = useState<VisionPrompt | null>(null);
  const [editing, setEditing] = useState<{ id: string; index: number } | null>(null);
  const [confirm, setConfirm] = useState<ConfirmRequest | null>(null);
  const notice = useNotice();
  const backup = useHistoryBackup(convs, setConvs, notice.show);
  const [passwordOpen, setPasswordOpen] = useState(false);
  const accountActions = [
    ...backup.menu,
    { label: 'Changer le mot de passe', onSelect: () => setPasswordOpen(true) },
  ];
  const agent = useAgentSettings({ confirm: setConfirm, notify: notice.show });

  const busyRef = useRef(false);
  // Stops the reply being produced; null when none is.
  const stopRef = useRef<AbortController | null>(null);
  const textareaRef = useRef<HTMLTextAreaElement>(null);
  const scrollBoxRef = useRef<HTMLDivElement>(null);

  // The newest conversation is shown once the stored list arrives.
  if (loaded && !selectedOnLoad) {
    setSelectedOnLoad(true);
    setCurrentId(newestConversation(convs)?.id ?? null);
  }

  const current = convs.find((c) => c.id === currentId) ?? null;
  const msgs = current?.msgs ?? NO_MESSAGES;
  const history = useMemo(() => [...convs].sort((a, b) => b.updated - a.updated), [convs]);

  useEffect(() => {
    textareaRef.current?.focus();
  }, []);

  useEffect(() => {
    settingsGet().then(
      (value) => {
        setEngine(value);
        if (value.notice) setNotices((list) => [...list, value.notice]);
      },
      () => {},
    );
  }, []);

  // The vision question's buttons and the download's Annuler go away once used: the composer takes the focus.
  useEffect(() => {
    const active = document.activeElement;
    if (active === null || active === document.body) textareaRef.current?.focus();
  }, [vision]);

  const scroll = useStickToBottom(msgs, busy, currentId);
  const focusMessage = useMessageFocus(scrollBoxRef, scroll.unstick);
  const conversationMenu = useConversationActions(current, notice.show);
  useReplyAnnouncement(msgs, busy);

  const updateConversation = useCallback(
    (id: string, change: ConversationChange) =>
      setConvs((list) => {
        const index = list.findIndex((c) => c.id === id);
        if (index < 0) return list;
        const next = list.slice();
        next[index] = change(list[index]);
        return next;
      }),
    [setConvs],
  );

  const turnHost = (): TurnHost => ({
    updateConversation,
    setBusy: (value) => {
      busyRef.current = value;
      setBusyState(value);
    },
    stickToBottom: scroll.stick,
    agentMode: () => (agent.workFolder === null ? null : { root: agent.workFolder, auto: agent.auto }),
    approve: controller.request,
    showVision: setVision,
    saveNow,
  });

  /** Starts a reply that the stop button and Escape can stop. */
  const startTurn = (id: string, history: MessageRecord[]) => {
    const stop = new AbortController();
    stopRef.current = stop;
    void runTurn(turnHost(), id, history, stop.signal).finally(() => {
      if (stopRef.current === stop) stopRef.current = null;
    });
  };

  const stopReply = useStableCallback(() => {
    stopRef.current?.abort();
    textareaRef.current?.focus();
  });

  const submitMessage = (text: string = draft) => {
    const trimmed = text.trim();
    if ((trimmed === '' && pending.length === 0) || busyRef.current) return;
    const message: MessageRecord = { role: 'user', content: trimmed || ATTACHMENTS_ONLY_PROMPT };
    if (pending.length > 0) message.atts = pending;
    setDraft('');
    setPending([]);
    setAttError('');
    let id = current?.id;
    if (id === undefined) {
      const created = createConversation(makeTitle(trimmed, pending));
      id = created.id;
      setConvs((list) => [created, ...list]);
      setCurrentId(id);
    }
    startTurn(id, [...msgs, message]);
  };

  const regenerateReply = useStableCallback(() => {
    if (current === null || busyRef.current) return;
    startTurn(current.id, current.msgs.slice(0, -1));
  });

  const startEdit = useCallback(
    (index: number | null) =>
      setEditing(index === null || currentId === null ? null : { id: currentId, index }),
    [currentId],
  );
  const submitEdit = useStableCallback((index: number, text: string, atts: AttachmentRecord[]) => {
    if (current === null || busyRef.current) return;
    const history = editedHistory(current.msgs, index, text, atts);
    if (history === null) return;
    const id = current.id;
    const run = () => {
      setEditing(null);
      startTurn(id, history);
    };
    if (!needsConfirmation(current.msgs, index)) run();
    else
      setConfirm({
        title: 'Modifier ce message ?',
        text: REPLACE_WARNING,
        action: 'Remplacer',
        onConfirm: run,
      });
  });

  const newConversation = useStableCallback(() => {
    setCurrentId(null);
    setDraft('');
    setPending([]);
    textareaRef.current?.focus();
  });

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'k') {
        event.preventDefault();
        newConversation();
      }
      // Escape stops the reply unless a dialog is open (the dialog takes Escape for itself).
      if (event.key === 'Escape' && busyRef.current && !event.defaultPrevented && !dialogOpen()) {
        event.preventDefault();
        stopReply();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [newConversation, stopReply]);

  const addFiles = (files: File[]) =>
    void intakeFiles(files, {
      setError: setAttError,
      addPending: (records) => setPending((list) => appendPending(list, records)),
      startReading: (name, cancel) => {
        const id = ++readingIds.current;
        setReading((list) => [...list, { id, name, share: 0, cancel }]);
        return {
          progress: (share) =>
            setReading((list) => list.map((item) => (item.id === id ? { ...item, share } : item))),
          end: () => setReading((list) => list.filter((item) => item.id !== id)),
        };
      },
    });

  const drop = useFileDrop(addFiles);

  // A message found by a search is rendered even when it lies before the latest ones shown.
  const [foundIndex, setFoundIndex] = useState<number | undefined>(undefined);
  const selectConversation = useCallback(
    (id: string, messageIndex?: number) => {
      // A reply streaming in the background shows all its text when its conversation is opened again.
      flushStreams();
      setCurrentId(id);
      setFoundIndex(messageIndex);
      if (messageIndex !== undefined) focusMessage(messageIndex);
    },
    [focusMessage],
  );
  const renameConversation = useCallback(
    (id: string, title: string) => setConvs((list) => list.map((c) => (c.id === id ? { ...c, title } : c))),
    [setConvs],
  );
  const revealSidebar = useCallback(() => setSidebarOpen(true), []);
  const askDelete = useCallback((c: ConversationRecord) => setDeleteTarget(c), []);
  const cancelDelete = useCallback(() => setDeleteTarget(null), []);
  const confirmDelete = () => {
    if (deleteTarget === null) return;
    const id = deleteTarget.id;
    setConvs((list) => list.filter((c) => c.id !== id));
    if (currentId === id) setCurrentId(null);
    setDeleteTarget(null);
  };

  /** Where focus goes when a dialog closes and the control that opened it is gone. */
  const composerFocus = useCallback(() => textareaRef.current, []);

  const signOut = async () => {
    await flush().catch(() => {});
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
      {approval && (
        <ApprovalDialog
          step={approval.step}
          context={approval.context}
          onAnswer={approval.answer}
          onStop={stopReply}
          fallbackFocus={composerFocus}
        />
      )}
      {confirm && <ConfirmDialog request={confirm} onClose={() => setConfirm(null)} />}
      {settingsOpen && (
        <SettingsDialog
          onClose={() => setSettingsOpen(false)}
          model={{ current: models.current, installed: models.installed, choose: models.choose }}
          theme={{ dark, toggle: toggleTheme }}
          fallbackFocus={composerFocus}
          onSaved={(next) => {
            setEngineScope(next.engine_kind, next.address_in_use);
            setEngine(next);
            void models.refresh();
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
        history={history}
        loaded={loaded}
        currentId={currentId}
        onNew={newConversation}
        onSelect={selectConversation}
        onDelete={askDelete}
        onRename={renameConversation}
        onReveal={revealSidebar}
        accountActions={accountActions}
        onSignOut={() => void signOut()}
        engineStatus={engineStatus(engine)}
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
        {saveError !== null && <SaveFailureBanner cause={saveError} onRetry={saveNow} />}
        {notices.length > 0 && (
          <div className="engine-notice" role="status">
            <span>{notices[0]}</span>
            <button
              type="button"
              className="icon-btn"
              aria-label="Fermer l’avis"
              title="Fermer l’avis"
              onClick={() => setNotices((list) => list.slice(1))}
            >
              <Icon name="x" small />
            </button>
          </div>
        )}
        <div className="scroll" ref={scrollBoxRef}>
          {msgs.length === 0 ? (
            <EmptyState userName={user.name} onSuggestion={submitMessage} />
          ) : (
            <Thread
              msgs={msgs}
              busy={busy}
              onRegenerate={regenerateReply}
              editingIndex={editing !== null && editing.id === currentId ? editing.index : null}
              onEdit={startEdit}
              onSubmitEdit={submitEdit}
              endRef={scroll.endRef}
              vision={vision !== null && vision.conversationId === currentId ? vision : null}
              include={foundIndex}
            />
          )}
        </div>
        <Composer
          draft={draft}
          onDraft={setDraft}
          pending={pending}
          onRemovePending={(index) => setPending((list) => list.filter((_, i) => i !== index))}
          reading={reading}
          error={attError}
          busy={busy}
          onSend={() => submitMessage()}
          onStop={stopReply}
          onFiles={addFiles}
          textareaRef={textareaRef}
          agentLine={
            agent.workFolder === null ? null : agentModeLine(folderName(agent.workFolder), agent.auto)
          }
        />
      </main>
    </div>
  );
}
