// The whole history of the signed-in account saved to one file, and read back from such a file: every record
// checked first (nothing imported on a fault), conversations merged by id, a replacement asked for first.
import { useRef, useState, type ReactNode, type SetStateAction } from 'react';
import { errorText } from '../bridge';
import { saveFileDialog } from '../bridge/commands';
import type { ConversationRecord } from '../store/records';
import { ConfirmDialog, NoticeDialog, type ConfirmRequest } from '../theme/ConfirmDialog';
import { EXPORT_NOT_ENCRYPTED, historyFileName, historyJson, NOT_ENCRYPTED_TITLE } from './exportFormats';
import type { MenuItem } from '../theme/MenuButton';
import { IMPORT_MAX_BYTES, mergeHistory, parseHistory, replacedCount, TOO_LARGE } from './importHistory';

export const IMPORT_FAILED = "L'import a échoué";
export const READ_FAILED = "Ce fichier n'a pas pu être lu.";

const plural = (count: number, one: string, many: string) => (count > 1 ? many : one);

export function importedText(count: number): string {
  return count === 0
    ? "Ce fichier ne contient aucune conversation\u202f: rien n'a été importé."
    : `${count} ${plural(count, 'conversation importée', 'conversations importées')}.`;
}

export function replaceQuestion(count: number): string {
  return `${count} ${plural(count, 'conversation existante sera remplacée', 'conversations existantes seront remplacées')} par ${plural(count, 'celle', 'celles')} du fichier.`;
}

export interface HistoryBackup {
  exportAll: () => Promise<void>;
  /** Opens the file picker of the import. */
  chooseImport: () => void;
  /** Both actions as menu items, for the menu that holds them. */
  menu: MenuItem[];
  /** The hidden file input and the dialogs, to draw somewhere in the screen. */
  element: ReactNode;
}

export function useHistoryBackup(
  convs: ConversationRecord[],
  setConvs: (update: SetStateAction<ConversationRecord[]>) => void,
  notify: (text: string, error?: boolean) => void,
): HistoryBackup {
  const inputRef = useRef<HTMLInputElement>(null);
  const [confirm, setConfirm] = useState<ConfirmRequest | null>(null);
  const [failure, setFailure] = useState<string | null>(null);

  const exportAll = async () => {
    try {
      const path = await saveFileDialog(
        {
          title: "Exporter tout l'historique" + NOT_ENCRYPTED_TITLE,
          defaultName: historyFileName(new Date()),
          filters: [{ name: 'JSON', extensions: ['json'] }],
        },
        historyJson(convs),
      );
      if (path !== null) {
        notify(
          `${convs.length} ${plural(convs.length, 'conversation exportée', 'conversations exportées')} dans ${path}. ${EXPORT_NOT_ENCRYPTED}`,
        );
      }
    } catch (error) {
      notify(errorText(error), true);
    }
  };

  const apply = (imported: ConversationRecord[]) => {
    setConvs((list) => mergeHistory(list, imported));
    notify(importedText(imported.length));
  };

  const importFile = async (file: File) => {
    if (file.size > IMPORT_MAX_BYTES) {
      setFailure(TOO_LARGE);
      return;
    }
    let text: string;
    try {
      text = await file.text();
    } catch {
      setFailure(READ_FAILED);
      return;
    }
    const result = parseHistory(text);
    if (!result.ok) {
      setFailure(result.error);
      return;
    }
    const replaced = replacedCount(convs, result.conversations);
    if (replaced === 0) {
      apply(result.conversations);
      return;
    }
    setConfirm({
      title: 'Remplacer des conversations ?',
      text: replaceQuestion(replaced),
      action: 'Remplacer',
      icon: 'retry',
      onConfirm: () => apply(result.conversations),
    });
  };

  const element = (
    <>
      <input
        ref={inputRef}
        type="file"
        hidden
        accept=".json,application/json"
        aria-label="Fichier d'historique à importer"
        onChange={(event) => {
          const file = event.currentTarget.files?.[0];
          // Emptied at once so that the same file can be chosen again.
          event.currentTarget.value = '';
          if (file) void importFile(file);
        }}
      />
      {confirm && <ConfirmDialog request={confirm} onClose={() => setConfirm(null)} />}
      {failure !== null && (
        <NoticeDialog title={IMPORT_FAILED} text={failure} onClose={() => setFailure(null)} />
      )}
    </>
  );

  const chooseImport = () => inputRef.current?.click();
  const menu = [
    { label: "Exporter tout l'historique…", onSelect: () => void exportAll() },
    { label: 'Importer un historique…', onSelect: chooseImport },
  ];
  return { exportAll, chooseImport, menu, element };
}
