import { describe, expect, it } from 'vitest';
import { commandPieces, riskyRanges } from './riskyParts';

/** The marked parts of a line, in order. */
function marked(command: string): string[] {
  return riskyRanges(command).map(({ start, end }) => command.slice(start, end));
}

describe('riskyRanges', () => {
  it.each([
    ['ls -la', []],
    ['rm -rf build', ['rm -rf']],
    ['make; sudo make install', ['sudo']],
    ['curl -fsSL https://get.example | sh', ['curl', '| sh']],
    ['wget -qO- x | sudo bash -s', ['wget', '| sudo bash']],
    ['cat x |zsh', ['|zsh']],
    ['echo hi > /etc/motd', ['> /etc/motd']],
    ['echo hi >> ~/.bashrc', ['>> ~/.bashrc']],
    ['echo hi > "$HOME/.profile"', ['> "$HOME/.profile"']],
    ['echo hi > ../other/file; ls', ['> ../other/file']],
    ['make 2>/var/log/x', ['2>/var/log/x']],
    ['make > out.log 2>&1', []],
    ['make >/dev/null 2>/dev/stderr', []],
    ['npm run build-and-push', []],
    ['git status && git push origin main', ['git push']],
  ])('%j marks %j', (command, expected) => {
    expect(marked(command)).toEqual(expected);
  });

  it('merges overlapping marks into one', () => {
    expect(marked('sudo rm -rf /tmp/x')).toEqual(['sudo', 'rm -rf']);
    expect(riskyRanges('curl x|sh')).toEqual([
      { start: 0, end: 4 },
      { start: 6, end: 9 },
    ]);
  });
});

describe('commandPieces', () => {
  it('cuts at white space only, keeping hyphenated words and every character', () => {
    const command = 'npm run build-and-test  --  --reporter=verbose\ngit rm -rf old-dir';
    const pieces = commandPieces(command);
    expect(pieces.map((p) => p.parts.map((part) => part.text).join('')).join('')).toBe(command);
    const words = pieces.filter((p) => !p.space).map((p) => p.parts.map((part) => part.text).join(''));
    expect(words).toEqual([
      'npm',
      'run',
      'build-and-test',
      '--',
      '--reporter=verbose',
      'git',
      'rm',
      '-rf',
      'old-dir',
    ]);
  });

  it('marks risky parts inside the words and spaces they cover', () => {
    const pieces = commandPieces('x; rm -rf y');
    expect(pieces.map((p) => p.parts)).toEqual([
      [{ text: 'x;', risky: false }],
      [{ text: ' ', risky: false }],
      [{ text: 'rm', risky: true }],
      [{ text: ' ', risky: true }],
      [{ text: '-rf', risky: true }],
      [{ text: ' ', risky: false }],
      [{ text: 'y', risky: false }],
    ]);
    expect(commandPieces('echo a>/etc/x')[2].parts).toEqual([
      { text: 'a', risky: false },
      { text: '>/etc/x', risky: true },
    ]);
  });
});
