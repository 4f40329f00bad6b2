import { describe, expect, it } from 'vitest';
import { stepLabel } from '../store/stepText';
import { approvalPreview, approvalTitle } from './labels';

describe('step texts', () => {
  it.each([
    ['list_dir', {}, 'Lister .', 'Autoriser cette action ?'],
    ['list_dir', { path: 'src' }, 'Lister src', 'Autoriser cette action ?'],
    ['read_file', { path: 'a' }, 'Lire a', 'Autoriser cette action ?'],
    ['write_file', { path: 'a' }, 'Écrire a', 'Écrire ce fichier ?'],
    ['edit_file', { path: 'a' }, 'Modifier a', 'Modifier ce fichier ?'],
    ['make_dir', { path: 'd' }, 'Créer le dossier d', 'Créer ce dossier ?'],
    ['delete_path', { path: 'd' }, 'Supprimer d', 'Supprimer définitivement ?'],
    ['run_command', { command: 'npm test' }, '$ npm test', 'Exécuter cette commande ?'],
    ['toString', {}, 'toString', 'Autoriser cette action ?'],
    ['?', {}, '?', 'Autoriser cette action ?'],
  ])('%s %j', (name, args, label, title) => {
    expect(stepLabel({ name, args })).toBe(label);
    expect(approvalTitle({ name, args })).toBe(title);
  });

  it('previews what the action would do, long texts cut at 1500 UTF-16 units', () => {
    const long = 'x'.repeat(1499) + '😀' + 'y';
    const cut = 'x'.repeat(1499) + '\ud83d\n…';
    expect(approvalPreview({ name: 'run_command', args: { command: long } })).toBe(long);
    expect(approvalPreview({ name: 'write_file', args: { path: 'a.txt', content: long } })).toBe(
      `a.txt\n\n${cut}`,
    );
    expect(approvalPreview({ name: 'write_file', args: { path: 'a', content: 'z'.repeat(1500) } })).toBe(
      `a\n\n${'z'.repeat(1500)}`,
    );
    expect(approvalPreview({ name: 'edit_file', args: { path: 'b', old: 'avant', new: long } })).toBe(
      `b\n\n\u2212 avant\n\n+ ${cut}`,
    );
    expect(approvalPreview({ name: 'delete_path', args: { path: 'c' } })).toBe('c');
    expect(approvalPreview({ name: 'mystery', args: {} })).toBe('');
  });
});
