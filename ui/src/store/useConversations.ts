// The signed-in user's conversation list: loaded when the main screen opens, saved 500 ms after the last
// change but at least every 2 s while changes keep coming (a streaming reply), at once when asked (a sent
// message, a finished reply), when the window is about to close, and on sign-out (flush).
// Saves run one after another, each writing the latest list. A failed save is reported (saveError) and is
// tried again with the next change or on request.
// After a failed load nothing is saved for that user (an empty list must not overwrite a history that
// merely could not be read); the next successful load, on the next opening, allows saving again.
import { useCallback, useEffect, useRef, useState, type SetStateAction } from 'react';
import { onBeforeClose } from '../bridge';
import {
  emptyWritten,
  readConversations,
  requestPersistentStorage,
  saveConversations,
} from './conversationDb';
import type { ConversationRecord } from './records';
import { saveFailureCause } from './saveFailure';

export const SAVE_DELAY_MS = 500;
/** The longest a change waits for its save while changes keep coming. */
export const SAVE_MAX_WAIT_MS = 2000;

export interface ConversationsState {
  convs: ConversationRecord[];
  setConvs: (update: SetStateAction<ConversationRecord[]>) => void;
  /** The stored list has arrived (or could not be read); saving is allowed only from then on. */
  loaded: boolean;
  /** Cancels the waiting save and writes the latest list at once; never fails. */
  flush: () => Promise<void>;
  /** Starts writing the latest list at once (the list as changed by every setConvs call so far). */
  saveNow: () => void;
  /** Why the last save failed, in French; null when the last save succeeded. */
  saveError: string | null;
}

export function useConversations(userId: string): ConversationsState {
  const [convs, setConvsState] = useState<ConversationRecord[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);
  const latest = useRef(convs);
  const saved = useRef<ConversationRecord[] | null>(null);
  // What is stored already, so a save encrypts only the conversations that changed.
  const written = useRef(emptyWritten());
  const canSave = useRef(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const deadline = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const queue = useRef<Promise<void>>(Promise.resolve());

  // The next list is computed here rather than in React's updater, so `latest` is current the moment
  // setConvs returns and a save asked for right after it writes that change.
  const setConvs = useCallback((update: SetStateAction<ConversationRecord[]>) => {
    const next = typeof update === 'function' ? update(latest.current) : update;
    latest.current = next;
    setConvsState(next);
  }, []);

  const cancelTimers = () => {
    clearTimeout(timer.current);
    clearTimeout(deadline.current);
    timer.current = undefined;
    deadline.current = undefined;
  };

  /** Queues a write of the latest list after the ones already running; resolves once it has settled. */
  const write = useCallback((): Promise<void> => {
    cancelTimers();
    const run = queue.current.then(async () => {
      if (!canSave.current) return;
      const list = latest.current;
      if (list === saved.current) return;
      try {
        await saveConversations(userId, list, written.current);
        saved.current = list;
        setSaveError(null);
      } catch (failure) {
        setSaveError(saveFailureCause(failure));
      }
    });
    queue.current = run;
    return run;
  }, [userId]);

  useEffect(() => {
    let open = true;
    canSave.current = false;
    saved.current = null;
    written.current = emptyWritten();
    requestPersistentStorage();
    readConversations(userId, written.current).then(
      (list) => {
        if (!open) return;
        canSave.current = true;
        // A conversation started before the stored list arrived (a message sent at once) is kept, on top.
        const meanwhile = latest.current;
        const merged =
          meanwhile.length === 0
            ? list
            : [...meanwhile, ...list.filter((stored) => !meanwhile.some((c) => c.id === stored.id))];
        latest.current = merged;
        setConvsState(merged);
        setLoaded(true);
      },
      () => {
        if (!open) return;
        setConvsState(latest.current);
        setLoaded(true);
      },
    );
    // The app window awaits this save before it closes; a reload of the page only offers `beforeunload`.
    const saveBeforeClose = () => write();
    const unregister = onBeforeClose(saveBeforeClose);
    const saveBeforeUnload = () => void saveBeforeClose();
    window.addEventListener('beforeunload', saveBeforeUnload);
    return () => {
      open = false;
      canSave.current = false;
      cancelTimers();
      unregister();
      window.removeEventListener('beforeunload', saveBeforeUnload);
    };
  }, [userId, write]);

  useEffect(() => {
    if (!loaded || !canSave.current) return;
    clearTimeout(timer.current);
    timer.current = setTimeout(() => void write(), SAVE_DELAY_MS);
    // The first unsaved change starts the longest wait; later changes do not push it back.
    if (deadline.current === undefined) deadline.current = setTimeout(() => void write(), SAVE_MAX_WAIT_MS);
  }, [convs, loaded, write]);

  const flush = useCallback(() => write(), [write]);
  const saveNow = useCallback(() => void write(), [write]);

  return { convs, setConvs, loaded, flush, saveNow, saveError };
}
