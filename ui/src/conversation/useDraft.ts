// The message being written: its text, the files joined to it, the documents still being read, and why a
// file was refused.
import { useRef, useState } from 'react';
import { appendPending, intakeFiles } from '../attachments/intake';
import type { AttachmentRecord } from '../store/records';

/** A document being read before it can join the message; `cancel` stops the reading. */
export interface ReadingDocument {
  id: number;
  name: string;
  /** How much is read, from 0 to 1. */
  share: number;
  cancel: () => void;
}

export interface Draft {
  text: string;
  setText: (text: string) => void;
  /** Files joined to the message, sent with it. */
  pending: AttachmentRecord[];
  removePending: (index: number) => void;
  reading: ReadingDocument[];
  /** Why the last file was refused; empty when none was. */
  error: string;
  addFiles: (files: File[]) => void;
  /** Empties the message once it is sent or given up. */
  clear: () => void;
}

export function useDraft(): Draft {
  const [text, setText] = useState('');
  const [pending, setPending] = useState<AttachmentRecord[]>([]);
  const [error, setError] = useState('');
  const [reading, setReading] = useState<ReadingDocument[]>([]);
  const readingIds = useRef(0);

  const addFiles = (files: File[]) =>
    void intakeFiles(files, {
      setError,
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

  return {
    text,
    setText,
    pending,
    removePending: (index) => setPending((list) => list.filter((_, i) => i !== index)),
    reading,
    error,
    addFiles,
    clear: () => {
      setText('');
      setPending([]);
      setError('');
    },
  };
}
