// The signed-in user's conversation list: loaded when the main screen opens, saved 500 ms after the last
// change, saved again when the window is about to close, and written once more on sign-out (flush).
// After a failed load nothing is saved for that user (an empty list must not overwrite a history that
// merely could not be read); the next successful load, on the next opening, allows saving again.
import { useCallback, useEffect, useRef, useState, type SetStateAction } from 'react';
import { onBeforeClose } from '../bridge';
import { readConversations, requestPersistentStorage, saveConversations } from './conversationDb';
import type { ConversationRecord } from './records';

export const SAVE_DELAY_MS = 500;

export interface ConversationsState {
  convs: ConversationRecord[];
  setConvs: (update: SetStateAction<ConversationRecord[]>) => void;
  /** The stored list has arrived (or could not be read); saving is allowed only from then on. */
  loaded: boolean;
  /** Cancels the waiting save and writes the latest list at once; never fails. */
  flush: () => Promise<void>;
}

export function useConversations(userId: string): ConversationsState {
  const [convs, setConvsState] = useState<ConversationRecord[]>([]);
  const [loaded, setLoaded] = useState(false);
  const latest = useRef(convs);
  const canSave = useRef(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const setConvs = useCallback((update: SetStateAction<ConversationRecord[]>) => {
    setConvsState((previous) => {
      const next = typeof update === 'function' ? update(previous) : update;
      latest.current = next;
      return next;
    });
  }, []);

  useEffect(() => {
    let open = true;
    canSave.current = false;
    requestPersistentStorage();
    readConversations(userId).then(
      (list) => {
        if (!open) return;
        canSave.current = true;
        latest.current = list;
        setConvsState(list);
        setLoaded(true);
      },
      () => {
        if (!open) return;
        latest.current = [];
        setConvsState([]);
        setLoaded(true);
      },
    );
    // The app window awaits this save before it closes; a reload of the page only offers `beforeunload`.
    const saveBeforeClose = async () => {
      if (!canSave.current) return;
      clearTimeout(timer.current);
      timer.current = undefined;
      await saveConversations(userId, latest.current).catch(() => {});
    };
    const unregister = onBeforeClose(saveBeforeClose);
    const saveBeforeUnload = () => void saveBeforeClose();
    window.addEventListener('beforeunload', saveBeforeUnload);
    return () => {
      open = false;
      canSave.current = false;
      clearTimeout(timer.current);
      unregister();
      window.removeEventListener('beforeunload', saveBeforeUnload);
    };
  }, [userId]);

  useEffect(() => {
    if (!loaded || !canSave.current) return;
    clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      timer.current = undefined;
      if (canSave.current) saveConversations(userId, latest.current).catch(() => {});
    }, SAVE_DELAY_MS);
  }, [convs, loaded, userId]);

  const flush = useCallback(async () => {
    clearTimeout(timer.current);
    timer.current = undefined;
    if (!canSave.current) return;
    await saveConversations(userId, latest.current).catch(() => {});
  }, [userId]);

  return { convs, setConvs, loaded, flush };
}
