// How a stored step of agent mode reads: its arguments as text and its one-line label, shown in the steps
// list and written into exports.
import type { StepRecord } from './records';

/** A value taken as text: the text itself, empty for missing or null, the usual text form otherwise. */
export function asText(value: unknown): string {
  if (value === undefined || value === null) return '';
  if (typeof value === 'string') return value;
  if (typeof value === 'object') {
    // Models sometimes give a JSON document as an object (for a .json file's content): keep it as JSON.
    try {
      return JSON.stringify(value);
    } catch {
      return String(value);
    }
  }
  return String(value);
}

/** The step's one-line label: "Lire notes.txt", "$ ls -la". */
export function stepLabel({ name, args }: Pick<StepRecord, 'name' | 'args'>): string {
  const path = asText(args.path);
  switch (name) {
    case 'list_dir':
      return `Lister ${path || '.'}`;
    case 'read_file':
      return `Lire ${path}`;
    case 'write_file':
      return `Écrire ${path}`;
    case 'edit_file':
      return `Modifier ${path}`;
    case 'make_dir':
      return `Créer le dossier ${path}`;
    case 'delete_path':
      return `Supprimer ${path}`;
    case 'run_command':
      return `$ ${asText(args.command)}`;
    default:
      return name;
  }
}
