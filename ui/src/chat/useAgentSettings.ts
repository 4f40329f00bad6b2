// Agent mode's work folder and approval mode as the main screen holds them, each change stored at once.
import { useEffect, useState } from 'react';
import { errorText } from '../bridge';
import { workFolderCheck } from '../bridge/commands';
import type { ConfirmRequest } from '../theme/ConfirmDialog';
import {
  chooseWorkFolder,
  storeAutoMode,
  storedAutoMode,
  storedWorkFolder,
  storeWorkFolder,
} from '../agent/workFolder';

export interface AgentSettings {
  /** The work folder, or null when agent mode is off. */
  workFolder: string | null;
  auto: boolean;
  /** Asks for a work folder; a cancelled or failed dialog keeps the folder as it was. */
  pickWorkFolder(): Promise<void>;
  toggleAuto(): void;
  /** Turns agent mode off. */
  clearWorkFolder(): void;
}

export const WHOLE_HOME_TITLE = 'Travailler dans tout votre dossier personnel\u202f?';

/** How the screen asks before a risky folder is kept, and tells why one is refused. */
export interface FolderQuestions {
  confirm: (request: ConfirmRequest) => void;
  notify: (text: string, error?: boolean) => void;
}

export function useAgentSettings(questions?: FolderQuestions): AgentSettings {
  const [workFolder, setWorkFolder] = useState(storedWorkFolder);
  const [auto, setAuto] = useState(storedAutoMode);

  useEffect(() => storeWorkFolder(workFolder), [workFolder]);
  useEffect(() => storeAutoMode(auto), [auto]);

  const pickWorkFolder = async () => {
    try {
      const path = await chooseWorkFolder();
      if (path === null) return;
      let warning: string | null;
      try {
        ({ warning } = await workFolderCheck(path));
      } catch (failure) {
        // The app's own data folder (or one holding it) is refused; the folder stays as it was.
        questions?.notify(errorText(failure), true);
        return;
      }
      if (warning === null || !questions) setWorkFolder(path);
      else
        questions.confirm({
          title: WHOLE_HOME_TITLE,
          text: warning,
          action: 'Utiliser ce dossier',
          onConfirm: () => setWorkFolder(path),
        });
    } catch {
      // A dialog that cannot open leaves the folder as it was.
    }
  };

  return {
    workFolder,
    auto,
    pickWorkFolder,
    toggleAuto: () => setAuto((value) => !value),
    clearWorkFolder: () => setWorkFolder(null),
  };
}
