// The parts of a command line the approval dialog marks, and the line split into pieces that wrap only at
// white space.
import { RISKY_COMMAND } from './needsApproval';

export interface Range {
  start: number;
  end: number;
}

/** The approval pattern's words, searched everywhere in the line. */
const APPROVAL_WORDS = new RegExp(RISKY_COMMAND.source, 'gi');
/** A pipe into a shell: `… | sh`, `| sudo bash`, `|zsh`. */
const PIPE_INTO_SHELL = /\|\s*(?:sudo\s+)?(?:env\s+)?(?:ba|da|z|k|c|tc|fi|a)?sh\b/gi;
/** A redirection whose target is absolute, in the home folder or above the work folder. */
const REDIRECT_OUTSIDE = /\d*>>?\|?\s*(['"]?)(?:\/|~|\$HOME\b|\$\{HOME\}|\.\.\/)[^\s;&|)]*/g;
/** Redirections that write nowhere harmful. */
const HARMLESS_TARGET = /^\d*>>?\|?\s*(['"]?)\/dev\/(?:null|stdout|stderr|tty)\1$/;

/** Where the line is risky, as sorted, merged ranges of characters. */
export function riskyRanges(command: string): Range[] {
  const found: Range[] = [];
  for (const match of command.matchAll(APPROVAL_WORDS)) {
    // The pattern's first group is the separator before the word: it is not marked.
    const start = (match.index ?? 0) + (match[1] ?? '').length;
    found.push({ start, end: (match.index ?? 0) + match[0].length });
  }
  for (const match of command.matchAll(PIPE_INTO_SHELL)) {
    found.push({ start: match.index ?? 0, end: (match.index ?? 0) + match[0].length });
  }
  for (const match of command.matchAll(REDIRECT_OUTSIDE)) {
    if (HARMLESS_TARGET.test(match[0])) continue;
    found.push({ start: match.index ?? 0, end: (match.index ?? 0) + match[0].length });
  }
  found.sort((a, b) => a.start - b.start);
  const merged: Range[] = [];
  for (const range of found) {
    const last = merged[merged.length - 1];
    if (last && range.start <= last.end) last.end = Math.max(last.end, range.end);
    else merged.push({ ...range });
  }
  return merged;
}

export interface Part {
  text: string;
  risky: boolean;
}

/** A run of white space (where the line may wrap) or a word (kept whole unless longer than the line). */
export interface Piece {
  space: boolean;
  parts: Part[];
}

/** The line cut at white space, each piece holding its risky and plain parts in order. */
export function commandPieces(command: string, ranges: Range[] = riskyRanges(command)): Piece[] {
  const pieces: Piece[] = [];
  for (const match of command.matchAll(/\s+|\S+/g)) {
    const start = match.index ?? 0;
    const end = start + match[0].length;
    const parts: Part[] = [];
    let at = start;
    for (const range of ranges) {
      if (range.end <= at || range.start >= end) continue;
      if (range.start > at) parts.push({ text: command.slice(at, range.start), risky: false });
      const stop = Math.min(range.end, end);
      parts.push({ text: command.slice(Math.max(range.start, at), stop), risky: true });
      at = stop;
    }
    if (at < end) parts.push({ text: command.slice(at, end), risky: false });
    pieces.push({ space: /^\s/.test(match[0]), parts });
  }
  return pieces;
}
