// Texts of the approval dialog for a step: its title and preview (the step's one-line label is in store/stepText).
import { asText } from '../store/stepText';
import { cutText } from './text';
import type { StepRecord } from './types';

/** Longest text of an approval preview before it is cut. */
export const PREVIEW_LIMIT = 1500;

type StepView = Pick<StepRecord, 'name' | 'args'>;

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
