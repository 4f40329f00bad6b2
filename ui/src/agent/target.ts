// What a file tool would act on, as the approval dialog shows it: the full path, and whether a write
// replaces a file that exists.
import { errorText } from '../bridge';
import { fsTarget } from '../bridge/commands';

export const REPLACES = 'Remplace un fichier existant';

export interface TargetView {
  /** The absolute path the tool would act on, or the reason it cannot. */
  path: string;
  /** "Remplace un fichier existant (…)" when a file is there now; null otherwise. */
  replaces: string | null;
}

const number = new Intl.NumberFormat('fr-FR', { maximumFractionDigits: 1 });

/** A size in bytes as people read it: "512 octets", "2,4 Ko", "13 Mo". */
export function sizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} octet${bytes > 1 ? 's' : ''}`;
  const units = ['Ko', 'Mo', 'Go', 'To'];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${number.format(value)}\u00a0${units[unit]}`;
}

export async function describeTarget(root: string, path: string): Promise<TargetView> {
  try {
    const info = await fsTarget(root, path);
    const replaces = info.kind === 'file' ? `${REPLACES} (${sizeText(info.size)}).` : null;
    return { path: info.path, replaces };
  } catch (failure) {
    return { path: errorText(failure), replaces: null };
  }
}
