// The open conversation of a signed-in user and what can be done with it: send, stop, regenerate, edit and
// resend, answer the reply's questions (a model's download, an agent step's approval, a document sent cut),
// open, rename or delete a conversation. The main screen shows this state; replies are produced by runTurn
// and stored by the conversation store hook.
import { useCallback, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useApprovals, type PendingApproval } from '../agent/approvals';
import type { EngineAbilities } from '../models/chosenModel';
import type { AttachmentRecord, ConversationRecord, MessageRecord } from '../store/records';
import { useConversations, type ConversationsState } from '../store/useConversations';
import type { ConfirmRequest } from '../theme/ConfirmDialog';
import { editedHistory, needsConfirmation, REPLACE_WARNING } from './editResend';
import { ATTACHMENTS_ONLY_PROMPT, makeTitle } from './engineMessages';
import type { TurnQuestion } from './question';
import { flushStreams } from './streamPacer';
import { createConversation, runTurn, type ConversationChange, type TurnContext } from './turn';
import { useDraft, type Draft } from './useDraft';

const NO_MESSAGES: MessageRecord[] = [];

/** The conversation with the largest `updated`, the earliest in list order among equals. */
export function newestConversation(list: ConversationRecord[]): ConversationRecord | null {
  let best: ConversationRecord | null = null;
  for (const c of list) if (best === null || c.updated > best.updated) best = c;
  return best;
}

/** A callback whose identity never changes but which always runs the latest version given. */
export function useStableCallback<A extends unknown[], R>(fn: (...args: A) => R): (...args: A) => R {
  const ref = useRef(fn);
  useLayoutEffect(() => {
    ref.current = fn;
  });
  return useCallback((...args: A) => ref.current(...args), []);
}

/** What the conversation needs from the screen that shows it, read when used. */
export interface ConversationView {
  /** What the engine in use can do, once the core has said it. */
  engine: () => Promise<EngineAbilities>;
  /** Makes the thread follow its end again (a reply starts). */
  stickToBottom: () => void;
  /** Agent mode settings, or null when no work folder is set. */
  agentMode: () => { root: string; auto: boolean } | null;
}

export interface Conversation {
  /** Every conversation, newest first. */
  history: ConversationRecord[];
  /** The stored list has arrived. */
  loaded: boolean;
  current: ConversationRecord | null;
  currentId: string | null;
  msgs: MessageRecord[];
  /** A reply is being produced. */
  busy: boolean;
  draft: Draft;
  /** The question or progress of the reply of the conversation shown; null when it has none. */
  question: TurnQuestion | null;
  /** The agent step waiting for the user's approval, or null. */
  approval: PendingApproval | null;
  /** The index of the user message being edited in the conversation shown, or null. */
  editing: number | null;
  /** A confirmation asked before an action replaces something, or null. */
  confirm: ConfirmRequest | null;
  askConfirm: (request: ConfirmRequest) => void;
  closeConfirm: () => void;
  /** A message found by a search, shown even when it lies before the latest ones. */
  foundIndex: number | undefined;
  /** Why the last save failed, in French; null when it succeeded. */
  saveError: string | null;
  saveNow: () => void;
  /** Stores what is pending before the user leaves. */
  flush: () => Promise<void>;

  /** Sends the draft, or `text` (a suggestion), in the conversation shown or a new one. */
  send: (text?: string) => void;
  stop: () => void;
  regenerate: () => void;
  /** Opens the editor of a user message (null closes it). */
  startEdit: (index: number | null) => void;
  /** Replaces a user message and what follows, asking first when replies would be lost. */
  submitEdit: (index: number, text: string, atts: AttachmentRecord[]) => void;
  newConversation: () => void;
  select: (id: string, messageIndex?: number) => void;
  rename: (id: string, title: string) => void;
  remove: (id: string) => void;
  /** The conversations as the store holds them, for the history's backups and actions. */
  convs: ConversationRecord[];
  setConvs: ConversationsState['setConvs'];
}

export function useConversation(userId: string, view: ConversationView): Conversation {
  const { convs, setConvs, loaded, flush, saveNow, saveError } = useConversations(userId);
  const [currentId, setCurrentId] = useState<string | null>(null);
  const [selectedOnLoad, setSelectedOnLoad] = useState(false);
  const [busy, setBusyState] = useState(false);
  const [question, setQuestion] = useState<TurnQuestion | null>(null);
  const [editing, setEditing] = useState<{ id: string; index: number } | null>(null);
  const [confirm, setConfirm] = useState<ConfirmRequest | null>(null);
  const [foundIndex, setFoundIndex] = useState<number | undefined>(undefined);
  const draft = useDraft();
  const { controller, pending: approval } = useApprovals();

  const busyRef = useRef(false);
  // Stops the reply being produced; null when none is.
  const stopRef = useRef<AbortController | null>(null);
  const viewRef = useRef(view);
  useLayoutEffect(() => {
    viewRef.current = view;
  });

  // The newest conversation is shown once the stored list arrives.
  if (loaded && !selectedOnLoad) {
    setSelectedOnLoad(true);
    setCurrentId(newestConversation(convs)?.id ?? null);
  }

  const current = convs.find((c) => c.id === currentId) ?? null;
  const msgs = current?.msgs ?? NO_MESSAGES;
  const history = useMemo(() => [...convs].sort((a, b) => b.updated - a.updated), [convs]);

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

  const turnContext = (): TurnContext => ({
    engine: () => viewRef.current.engine(),
    updateConversation,
    setBusy: (value) => {
      busyRef.current = value;
      setBusyState(value);
    },
    stickToBottom: () => viewRef.current.stickToBottom(),
    agentMode: () => viewRef.current.agentMode(),
    approve: controller.request,
    ask: setQuestion,
    saveNow,
  });

  /** Starts a reply that the stop button and Escape can stop. */
  const startTurn = (id: string, sent: MessageRecord[]) => {
    const stop = new AbortController();
    stopRef.current = stop;
    void runTurn(turnContext(), id, sent, stop.signal).finally(() => {
      if (stopRef.current === stop) stopRef.current = null;
    });
  };

  const stop = useStableCallback(() => stopRef.current?.abort());

  const send = (text: string = draft.text) => {
    const trimmed = text.trim();
    const atts = draft.pending;
    if ((trimmed === '' && atts.length === 0) || busyRef.current) return;
    const message: MessageRecord = { role: 'user', content: trimmed || ATTACHMENTS_ONLY_PROMPT };
    if (atts.length > 0) message.atts = atts;
    draft.clear();
    let id = current?.id;
    if (id === undefined) {
      const created = createConversation(makeTitle(trimmed, atts));
      id = created.id;
      setConvs((list) => [created, ...list]);
      setCurrentId(id);
    }
    startTurn(id, [...msgs, message]);
  };

  const regenerate = useStableCallback(() => {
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
    const edited = editedHistory(current.msgs, index, text, atts);
    if (edited === null) return;
    const id = current.id;
    const run = () => {
      setEditing(null);
      startTurn(id, edited);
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

  const closeConfirm = useCallback(() => setConfirm(null), []);

  const newConversation = useStableCallback(() => {
    setCurrentId(null);
    draft.clear();
  });

  const select = useCallback((id: string, messageIndex?: number) => {
    // A reply streaming in the background shows all its text when its conversation is opened again.
    flushStreams();
    setCurrentId(id);
    setFoundIndex(messageIndex);
  }, []);
  const rename = useCallback(
    (id: string, title: string) => setConvs((list) => list.map((c) => (c.id === id ? { ...c, title } : c))),
    [setConvs],
  );
  const remove = (id: string) => {
    setConvs((list) => list.filter((c) => c.id !== id));
    if (currentId === id) setCurrentId(null);
  };

  return {
    history,
    loaded,
    current,
    currentId,
    msgs,
    busy,
    draft,
    question: question !== null && question.conversationId === currentId ? question : null,
    approval,
    editing: editing !== null && editing.id === currentId ? editing.index : null,
    confirm,
    askConfirm: setConfirm,
    closeConfirm,
    foundIndex,
    saveError,
    saveNow,
    flush,
    send,
    stop,
    regenerate,
    startEdit,
    submitEdit,
    newConversation,
    select,
    rename,
    remove,
    convs,
    setConvs,
  };
}
