import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../bridge/fakeBridge';
import { executeTool, timeoutSecs } from './executeTool';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
});
afterEach(() => bridge.uninstall());

const ROOT = '/home/ada/projet';

describe('executeTool', () => {
  it.each([
    ['list_dir', { path: '' }, 'fs_list', [], { root: ROOT, path: '.' }, '(dossier vide)'],
    [
      'list_dir',
      { path: 'src' },
      'fs_list',
      [
        { name: 'lib', dir: true, size: 0 },
        { name: 'a.txt', dir: false, size: 12 },
      ],
      { root: ROOT, path: 'src' },
      '[dossier] lib\n[fichier] a.txt (12 o)',
    ],
    ['read_file', { path: 'a.txt' }, 'fs_read', 'ligne 1\n', { root: ROOT, path: 'a.txt' }, 'ligne 1\n'],
    [
      'write_file',
      { path: 'a.txt', content: 'é😀x' },
      'fs_write',
      null,
      { root: ROOT, path: 'a.txt', content: 'é😀x' },
      'OK : a.txt écrit (4 caractères).',
    ],
    [
      'write_file',
      { path: 'n.txt', content: 42 },
      'fs_write',
      null,
      { root: ROOT, path: 'n.txt', content: '42' },
      'OK : n.txt écrit (2 caractères).',
    ],
    [
      'write_file',
      { path: 'c.json', content: { a: 1 } },
      'fs_write',
      null,
      { root: ROOT, path: 'c.json', content: '{"a":1}' },
      'OK : c.json écrit (7 caractères).',
    ],
    [
      'edit_file',
      { path: 'a.txt', old: 'x' },
      'fs_edit',
      'Modification appliquée.',
      { root: ROOT, path: 'a.txt', old: 'x', new: '' },
      'Modification appliquée.',
    ],
    ['make_dir', { path: 'out' }, 'fs_mkdir', null, { root: ROOT, path: 'out' }, 'OK : dossier out créé.'],
    ['delete_path', { path: null }, 'fs_delete', null, { root: ROOT, path: '' }, 'OK :  supprimé.'],
    [
      'run_command',
      { command: 'ls' },
      'run_command',
      { code: 0, stdout: 'a\n', stderr: '', timed_out: false },
      { root: ROOT, command: 'ls', timeoutSecs: 60 },
      'code de sortie : 0\n--- stdout ---\na\n\n--- stderr ---\n(vide)',
    ],
    [
      'run_command',
      { command: 'sleep 9', timeout_seconds: 2 },
      'run_command',
      { code: null, stdout: '', stderr: 'trop long', timed_out: true },
      { root: ROOT, command: 'sleep 9', timeoutSecs: 2 },
      'code de sortie : délai dépassé\n--- stdout ---\n(vide)\n--- stderr ---\ntrop long',
    ],
    [
      'run_command',
      { command: 'sleep 9', timeout_seconds: 2.5 },
      'run_command',
      { code: 0, stdout: '', stderr: '', timed_out: false },
      { root: ROOT, command: 'sleep 9', timeoutSecs: 3 },
      'code de sortie : 0\n--- stdout ---\n(vide)\n--- stderr ---\n(vide)',
    ],
  ])('%s %j', async (name, args, cmd, result, sent, text) => {
    bridge.reply(cmd, result);
    await expect(executeTool(ROOT, name, args)).resolves.toBe(text);
    expect(bridge.calls).toEqual([{ cmd, args: sent }]);
  });

  it('fails with the core message unchanged', async () => {
    bridge.fail('fs_read', 'Accès refusé : le chemin sort du dossier de travail.');
    await expect(executeTool(ROOT, 'read_file', { path: '../x' })).rejects.toThrow(
      'Accès refusé : le chemin sort du dossier de travail.',
    );
  });

  it('refuses an unknown tool without calling the core', async () => {
    await expect(executeTool(ROOT, 'format_disk', {})).rejects.toThrow('Outil inconnu : format_disk');
    expect(bridge.calls).toEqual([]);
  });
});

describe('timeoutSecs', () => {
  it.each([
    [1000, 600],
    [undefined, 60],
    [null, 60],
    [0, 60],
    ['abc', 60],
    ['', 60],
    [-5, 1],
    ['300', 300],
    // The core takes whole seconds only.
    [2.5, 3],
    [2.4, 2],
    ['7.6', 8],
    [0.2, 1],
    [-0.4, 1],
    [599.7, 600],
    [600, 600],
  ])('%j -> %d', (value, secs) => {
    expect(timeoutSecs(value)).toBe(secs);
  });
});
