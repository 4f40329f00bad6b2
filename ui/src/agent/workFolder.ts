// The work folder and approval mode of agent mode, shared by all accounts of the machine.
import { openFolderDialog } from '../bridge/commands';
import { AUTO_KEY, ROOT_KEY } from '../storageKeys';

export const FOLDER_DIALOG_TITLE = 'Choisir le dossier de travail de ZUMLI AI';

/** The stored work folder, or null when agent mode is off. */
export function storedWorkFolder(): string | null {
  return localStorage.getItem(ROOT_KEY);
}

export function storeWorkFolder(root: string | null): void {
  if (root === null) localStorage.removeItem(ROOT_KEY);
  else localStorage.setItem(ROOT_KEY, root);
}

/** Auto mode is on only when stored as "1"; Validation mode otherwise. */
export function storedAutoMode(): boolean {
  return localStorage.getItem(AUTO_KEY) === '1';
}

export function storeAutoMode(auto: boolean): void {
  localStorage.setItem(AUTO_KEY, auto ? '1' : '0');
}

/**
 * Asks the user for a work folder and gives the chosen path back (the caller checks it, then keeps it); null
 * means the dialog was cancelled. Fails with the shell's message when the dialog cannot open.
 */
export async function chooseWorkFolder(): Promise<string | null> {
  const path = await openFolderDialog(FOLDER_DIALOG_TITLE);
  if (typeof path !== 'string' || path === '') return null;
  return path;
}

/** The folder's last path component, shown on the work-folder chip. */
export function folderName(path: string): string {
  const pieces = path.split(/[\\/]/).filter((p) => p !== '');
  return pieces.length > 0 ? pieces[pieces.length - 1] : path;
}
