// Agent mode's work folder and approval mode as the main screen holds them, each change stored at once.
import { useEffect, useState } from 'react';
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

export function useAgentSettings(): AgentSettings {
  const [workFolder, setWorkFolder] = useState(storedWorkFolder);
  const [auto, setAuto] = useState(storedAutoMode);

  useEffect(() => storeWorkFolder(workFolder), [workFolder]);
  useEffect(() => storeAutoMode(auto), [auto]);

  const pickWorkFolder = async () => {
    try {
      const path = await chooseWorkFolder();
      if (path !== null) setWorkFolder(path);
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
