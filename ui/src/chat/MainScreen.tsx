// The main screen of a signed-in user: history, thread, composer, theme and agent-mode controls. It owns the
// screen state; replies are produced by runTurn and stored by the conversation store hook.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type DragEvent } from 'react';
import type { SignedInUser } from '../accounts/accounts';
import { ApprovalDialog } from '../agent/ApprovalDialog';
import { useApprovals } from '../agent/approvals';
import {
  chooseWorkFolder,
  folderName,
  storeAutoMode,
  storedAutoMode,
  storedWorkFolder,
  storeWorkFolder,
} from '../agent/workFolder';
import { appendPending, intakeFiles } from '../attachments/intake';
import type { AttachmentRecord, ConversationRecord, MessageRecord } from '../store/records';
import { useConversations } from '../store/useConversations';
import { Icon, IconButton } from '../theme/icons';
import { SYMBOL_URL } from '../theme/symbol';
import { Composer } from './Composer';
import { DeleteDialog } from './DeleteDialog';
import { ATTACHMENTS_ONLY_PROMPT, makeTitle } from './engineMessages';
import { Sidebar } from './Sidebar';
import { Thread } from './Thread';
import { createConversation, runTurn, type ConversationChange, type TurnHost } from './turn';
import './chat.css';

export const THEME_KEY = 'kolta.theme';
/** Distance from the end of the thread within which new content keeps it scrolled to the end. */
export const STICK_DISTANCE = 120;

export const SUGGESTIONS = [
  'Explique-moi le Mobile Money simplement',
  'Écris un e-mail professionnel de relance client',
  'Crée un plan de révision sur 7 jours',
  'Aide-moi à déboguer une erreur Flutter',
];

const NO_MESSAGES: MessageRecord[] = [];

function initialDark(): boolean {
  const stored = localStorage.getItem(THEME_KEY);
  if (stored !== null) return stored === 'dark';
  return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-color-scheme: dark)').matches;
}

/** The conversation with the largest `updated`, the earliest in list order among equals. */
export function newestConversation(list: ConversationRecord[]): ConversationRecord | null {
  let best: ConversationRecord | null = null;
  for (const c of list) if (best === null || c.updated > best.updated) best = c;
  return best;
}

/** A callback whose identity never changes but which always runs the latest version given. */
function useStableCallback<A extends unknown[], R>(fn: (...args: A) => R): (...args: A) => R {
  const ref = useRef(fn);
  useLayoutEffect(() => {
    ref.current = fn;
  });
  return useCallback((...args: A) => ref.current(...args), []);
}

export function MainScreen({ user, onSignOut }: { user: SignedInUser; onSignOut: () => void }) {
  const { convs, setConvs, loaded, flush } = useConversations(user.id);
  const [currentId, setCurrentId] = useState<string | null>(null);
  const [selectedOnLoad, setSelectedOnLoad] = useState(false);
  const [draft, setDraft] = useState('');
  const [pending, setPending] = useState<AttachmentRecord[]>([]);
  const [attError, setAttError] = useState('');
  const [dragOver, setDragOver] = useState(false);
  const [deleteTarget, setDeleteTarget] = useState<ConversationRecord | null>(null);
  const [busy, setBusyState] = useState(false);
  const [workFolder, setWorkFolder] = useState(storedWorkFolder);
  const [auto, setAuto] = useState(storedAutoMode);
  const [sidebarOpen, setSidebarOpen] = useState(true);
  const [dark, setDark] = useState(initialDark);
  const { controller, pending: approval } = useApprovals();

  const busyRef = useRef(false);
  const stickRef = useRef(true);
  const scrollRef = useRef<HTMLDivElement>(null);
  const endRef = useRef<HTMLDivElement>(null);
  const textareaRef = useRef<HTMLTextAreaElement>(null);

  // The newest conversation is shown once the stored list arrives.
  if (loaded && !selectedOnLoad) {
    setSelectedOnLoad(true);
    setCurrentId(newestConversation(convs)?.id ?? null);
  }

  const current = convs.find((c) => c.id === currentId) ?? null;
  const msgs = current?.msgs ?? NO_MESSAGES;
  const history = useMemo(() => [...convs].sort((a, b) => b.updated - a.updated), [convs]);

  // Before the first paint, so a dark screen never flashes light.
  useLayoutEffect(() => {
    const word = dark ? 'dark' : 'light';
    document.documentElement.setAttribute('data-theme', word);
    localStorage.setItem(THEME_KEY, word);
  }, [dark]);

  useEffect(() => storeWorkFolder(workFolder), [workFolder]);
  useEffect(() => storeAutoMode(auto), [auto]);

  useEffect(() => {
    textareaRef.current?.focus();
  }, []);

  useEffect(() => {
    if (!stickRef.current) return;
    endRef.current?.scrollIntoView?.({ behavior: busy ? 'instant' : 'smooth', block: 'end' });
  }, [msgs, busy]);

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
    stickToBottom: () => {
      stickRef.current = true;
    },
    agentMode: () => (workFolder === null ? null : { root: workFolder, auto }),
    approve: controller.request,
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
    void runTurn(turnHost(), id, [...msgs, message]);
  };

  const regenerateReply = useStableCallback(() => {
    if (current === null || busyRef.current) return;
    void runTurn(turnHost(), current.id, current.msgs.slice(0, -1));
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
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [newConversation]);

  const addFiles = (files: File[]) =>
    void intakeFiles(files, {
      setError: setAttError,
      addPending: (records) => setPending((list) => appendPending(list, records)),
    });

  const onDragOver = (event: DragEvent<HTMLDivElement>) => {
    if (!Array.from(event.dataTransfer.types).includes('Files')) return;
    event.preventDefault();
    setDragOver(true);
  };
  const onDragLeave = (event: DragEvent<HTMLDivElement>) => {
    if (event.target === event.currentTarget) setDragOver(false);
  };
  const onDrop = (event: DragEvent<HTMLDivElement>) => {
    event.preventDefault();
    setDragOver(false);
    const files = Array.from(event.dataTransfer.files);
    if (files.length > 0) addFiles(files);
  };

  const selectConversation = useCallback((id: string) => setCurrentId(id), []);
  const askDelete = useCallback((c: ConversationRecord) => setDeleteTarget(c), []);
  const cancelDelete = useCallback(() => setDeleteTarget(null), []);
  const confirmDelete = () => {
    if (deleteTarget === null) return;
    const id = deleteTarget.id;
    setConvs((list) => list.filter((c) => c.id !== id));
    if (currentId === id) setCurrentId(null);
    setDeleteTarget(null);
  };

  const signOut = async () => {
    await flush().catch(() => {});
    onSignOut();
  };

  const pickWorkFolder = async () => {
    try {
      const path = await chooseWorkFolder();
      if (path !== null) setWorkFolder(path);
    } catch {
      // A dialog that cannot open leaves the folder as it was.
    }
  };

  return (
    <div className="app" onDragOver={onDragOver} onDragLeave={onDragLeave} onDrop={onDrop}>
      {deleteTarget && (
        <DeleteDialog conversation={deleteTarget} onCancel={cancelDelete} onConfirm={confirmDelete} />
      )}
      {approval && <ApprovalDialog step={approval.step} onAnswer={approval.answer} />}
      {dragOver && (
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
        onSignOut={() => void signOut()}
      />
      <main className="main">
        <header className="topbar">
          <IconButton label="Barre latérale" icon="sidebar" onClick={() => setSidebarOpen((open) => !open)} />
          <div className="top-title">{current?.title ?? 'Nouvelle conversation'}</div>
          <div className="top-actions">
            <button
              type="button"
              className={workFolder === null ? 'chip ws' : 'chip ws on'}
              title={workFolder ?? 'Choisir un dossier de travail pour activer le mode agent'}
              onClick={() => void pickWorkFolder()}
            >
              <Icon name="folder" small />
              <span className="chip-text">
                {workFolder === null ? 'Dossier de travail' : folderName(workFolder)}
              </span>
            </button>
            {workFolder !== null && (
              <>
                <button
                  type="button"
                  className="chip ws"
                  title={
                    auto
                      ? 'Auto : seules les actions risquées demandent votre accord'
                      : 'Validation : chaque écriture et commande demande votre accord'
                  }
                  onClick={() => setAuto((value) => !value)}
                >
                  {auto ? 'Auto' : 'Validation'}
                </button>
                <IconButton label="Désactiver le mode agent" icon="x" onClick={() => setWorkFolder(null)} />
              </>
            )}
            <IconButton
              label="Changer de thème"
              icon={dark ? 'sun' : 'moon'}
              onClick={() => setDark((value) => !value)}
            />
          </div>
        </header>
        <div
          className="scroll"
          ref={scrollRef}
          onScroll={(event) => {
            const el = event.currentTarget;
            stickRef.current = el.scrollHeight - el.scrollTop - el.clientHeight < STICK_DISTANCE;
          }}
        >
          {msgs.length === 0 ? (
            <div className="empty">
              <img className="logo logo-lg" src={SYMBOL_URL} alt="ZUMLI AI" draggable={false} />
              <h1>Bonjour {user.name}, comment puis-je vous aider ?</h1>
              <p className="empty-sub">Illimité, privé, 100 % sur votre machine.</p>
              <div className="sugg-grid">
                {SUGGESTIONS.map((text) => (
                  <button key={text} type="button" className="sugg" onClick={() => submitMessage(text)}>
                    {text}
                  </button>
                ))}
              </div>
            </div>
          ) : (
            <Thread msgs={msgs} busy={busy} onRegenerate={regenerateReply} endRef={endRef} />
          )}
        </div>
        <Composer
          draft={draft}
          onDraft={setDraft}
          pending={pending}
          onRemovePending={(index) => setPending((list) => list.filter((_, i) => i !== index))}
          error={attError}
          busy={busy}
          onSend={() => submitMessage()}
          onFiles={addFiles}
          textareaRef={textareaRef}
        />
      </main>
    </div>
  );
}
