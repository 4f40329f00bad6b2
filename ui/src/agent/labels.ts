// Texts the screen shows for a step: its one-line label, and the approval dialog's title and preview.
import { asText, cutText } from './text';
import type { StepRecord } from './types';

/** Longest text of an approval preview before it is cut. */
export const PREVIEW_LIMIT = 1500;

type StepView = Pick<StepRecord, 'name' | 'args'>;

export function stepLabel({ name, args }: StepView): string {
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

const TITLES: Record<string, string> = {
  run_command: 'Exécuter cette commande ?',
  write_file: 'Écrire ce fichier ?',
  edit_file: 'Modifier ce fichier ?',
  make_dir: 'Créer ce dossier ?',
  delete_path: 'Supprimer définitivement ?',
};

export function approvalTitle({ name }: StepView): string {
  return Object.hasOwn(TITLES, name) ? TITLES[name] : 'Autoriser cette action ?';
}

export function approvalPreview({ name, args }: StepView): string {
  const path = asText(args.path);
  const cut = (value: unknown) => cutText(asText(value), PREVIEW_LIMIT);
  switch (name) {
    case 'run_command':
      return asText(args.command);
    case 'write_file':
      return `${path}\n\n${cut(args.content)}`;
    case 'edit_file':
      return `${path}\n\n\u2212 ${cut(args.old)}\n\n+ ${cut(args.new)}`;
    default:
      return path;
  }
}
