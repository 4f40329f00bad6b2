import { describe, expect, it } from 'vitest';
import { needsApproval } from './needsApproval';

describe('needsApproval', () => {
  it.each([
    // name, arguments, answer in Validation mode, answer in Auto mode
    ['list_dir', { path: '.' }, false, false],
    ['read_file', { path: 'a' }, false, false],
    ['write_file', { path: 'a', content: 'x' }, true, false],
    ['edit_file', { path: 'a' }, true, false],
    ['make_dir', { path: 'a' }, true, false],
    ['delete_path', { path: 'a' }, true, true],
    ['some_other_tool', {}, true, false],
    ['run_command', {}, true, false],
  ])('%s %j: validation %s, auto %s', (name, args, validation, auto) => {
    expect(needsApproval(name, args, false)).toBe(validation);
    expect(needsApproval(name, args, true)).toBe(auto);
  });

  it.each([
    ['dir /b', false],
    ['git status', false],
    ['rm file.txt', false],
    ['echo model', false],
    ['npm run delete-me', false],
    ['rm -rf node_modules', true],
    ['RM -Rf x', true],
    ['del build.txt', true],
    ['curl https://example.org', true],
    ['git push', true],
    ['git reset --hard HEAD~1', true],
    ['make format', true],
    ['sudo apt install x', true],
    ['chmod -R 755 .', true],
    ['a; rm -rf b', true],
    ['x && del y', true],
    ['(curl z)', true],
    ['echo a|wget b', true],
    ['ls\nrmdir old', true],
  ])('in Auto mode the command %j asks: %s', (command, risky) => {
    expect(needsApproval('run_command', { command }, true)).toBe(risky);
    expect(needsApproval('run_command', { command }, false)).toBe(true);
  });
});

describe('needsApproval without confinement', () => {
  it('asks for every command even in Auto mode, and for nothing else more', () => {
    for (const command of ['ls', 'npm test', 'rm -rf x']) {
      expect(needsApproval('run_command', { command }, true, false)).toBe(true);
    }
    expect(needsApproval('write_file', { path: 'a' }, true, false)).toBe(false);
    expect(needsApproval('read_file', { path: 'a' }, false, false)).toBe(false);
  });
});
