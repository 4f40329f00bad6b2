// Search in the history: titles and message texts, ignoring case, accents and the kind of apostrophe.
// Each conversation's folded text is kept per record object (records are replaced, never changed in place), so
// a keystroke only scans text folded earlier; a query that extends the previous one scans only its results.
import type { ConversationRecord } from '../store/records';

/** Characters of context shown before the first match of an excerpt. */
export const EXCERPT_BEFORE = 30;
/** Longest excerpt, in characters of the original text. */
export const EXCERPT_LENGTH = 140;
/** Longest query taken into account; the rest is ignored. */
export const QUERY_MAX = 200;

/** Ends each piece of a folded conversation; no query word holds it. */
const SEPARATOR = '\u0000';
const MARKS = /\p{M}/gu;
const APOSTROPHES = /[\u2019\u2018\u02bc\u2032´]/g;
const SPACES = /\s+/g;
const LIGATURES: Record<string, string> = { œ: 'oe', æ: 'ae', ß: 'ss', ς: 'σ', ı: 'i' };
const LIGATURE = /[œæßςı]/g;
const NOT_ASCII = /[^\x20-\x7e\t\n\r]/;

/** The form that is compared: lower case, no accents or other marks, one kind of apostrophe. */
export function fold(text: string): string {
  // Most text is plain ASCII: lower case is all it needs.
  if (!NOT_ASCII.test(text)) return text.toLowerCase();
  return text
    .toLowerCase()
    .normalize('NFD')
    .replace(MARKS, '')
    .replace(APOSTROPHES, "'")
    .replace(LIGATURE, (c) => LIGATURES[c]);
}

const charFolds = new Map<string, string>();

/** `fold` of one character: plain ASCII at once, any other character computed once and remembered. */
function foldChar(char: string): string {
  const code = char.charCodeAt(0);
  if (char.length === 1 && code < 0x80)
    return code >= 65 && code <= 90 ? String.fromCharCode(code + 32) : char;
  let folded = charFolds.get(char);
  if (folded === undefined) {
    folded = fold(char);
    charFolds.set(char, folded);
  }
  return folded;
}

/** The query's words, folded, without repeats; none for a blank query. */
export function queryTerms(query: string): string[] {
  const words = fold(query.slice(0, QUERY_MAX).replaceAll(SEPARATOR, ' ')).split(SPACES);
  return [...new Set(words.filter((word) => word !== ''))];
}

/** A piece of an excerpt: the text, and whether it is a match to highlight. */
export interface ExcerptPart {
  text: string;
  match: boolean;
}

export interface SearchHit {
  conversation: ConversationRecord;
  /** The message the excerpt comes from, or -1 when only the title matches. */
  messageIndex: number;
  /** The title's matches, for highlighting. */
  title: ExcerptPart[];
  /** Around the first match in the message; empty when only the title matches. */
  excerpt: ExcerptPart[];
}

interface FoldedConversation {
  /** The title and the messages, folded, each followed by a character no folded text holds. */
  all: string;
  /** Where each piece starts in `all`: the title's, then each message's, then the end. */
  starts: number[];
}

const LOW_SURROGATE = /[\uDC00-\uDFFF]/;

/** Where in `text` the character lies that gives the character `target` of `fold(text)`. */
function originOf(text: string, target: number): number {
  let folded = 0;
  let index = 0;
  for (const char of text) {
    folded += foldChar(char).length;
    if (folded > target) return index;
    index += char.length;
  }
  return text.length;
}

/** The folded text with, for each of its characters, the index of the original character it comes from. */
function foldedWithOrigins(text: string): { folded: string; origin: number[] } {
  let folded = '';
  const origin: number[] = [];
  let index = 0;
  for (const char of text) {
    const part = foldChar(char);
    for (let i = 0; i < part.length; i += 1) origin.push(index);
    folded += part;
    index += char.length;
  }
  origin.push(text.length);
  return { folded, origin };
}

function merged(raw: [number, number][]): [number, number][] {
  raw.sort((a, b) => a[0] - b[0]);
  const ranges: [number, number][] = [];
  for (const range of raw) {
    const last = ranges[ranges.length - 1];
    if (last !== undefined && range[0] <= last[1]) last[1] = Math.max(last[1], range[1]);
    else ranges.push([...range]);
  }
  return ranges;
}

/** Original-text ranges [start, end) of every occurrence of the terms, merged where they overlap. */
function matchRanges(text: string, terms: string[]): [number, number][] {
  const { folded, origin } = foldedWithOrigins(text);
  const raw: [number, number][] = [];
  for (const term of terms) {
    for (let at = folded.indexOf(term); at >= 0; at = folded.indexOf(term, at + term.length)) {
      raw.push([origin[at], origin[at + term.length]]);
    }
  }
  return merged(raw);
}

/** The words of a query of several words, in its order, separated by any spaces. */
function phrasePattern(terms: string[]): RegExp {
  return new RegExp(terms.map((term) => term.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')).join('\\s+'), 'g');
}

/** Original-text ranges of every occurrence of the whole phrase (the query's words in a row). */
function phraseRanges(text: string, terms: string[]): [number, number][] {
  const { folded, origin } = foldedWithOrigins(text);
  const raw: [number, number][] = [];
  for (const found of folded.matchAll(phrasePattern(terms))) {
    raw.push([origin[found.index], origin[found.index + found[0].length]]);
  }
  return raw;
}

function partsOf(text: string, ranges: [number, number][]): ExcerptPart[] {
  const parts: ExcerptPart[] = [];
  let at = 0;
  for (const [from, to] of ranges) {
    if (from > at) parts.push({ text: text.slice(at, from), match: false });
    parts.push({ text: text.slice(from, to), match: true });
    at = to;
  }
  if (at < text.length) parts.push({ text: text.slice(at), match: false });
  return parts;
}

/** A text with its matches marked. */
export function highlight(text: string, terms: string[]): ExcerptPart[] {
  return partsOf(text, matchRanges(text, terms));
}

/**
 * A short piece of a message around its first match, on one line, with "…" where text was left out and the
 * matches marked. Only the text up to the piece is examined character by character; `folded` is the text's
 * folded form when it is known already.
 */
export function excerpt(text: string, terms: string[], folded = fold(text)): ExcerptPart[] {
  // A query of several words that appear together ("fragment 42") is found as that phrase: the piece is cut
  // around it and only it is marked, not each of its words wherever it stands.
  const phrase = terms.length > 1 ? phrasePattern(terms).exec(folded) : null;
  let firstFolded = phrase === null ? -1 : phrase.index;
  if (phrase === null) {
    for (const term of terms) {
      const at = folded.indexOf(term);
      if (at >= 0 && (firstFolded < 0 || at < firstFolded)) firstFolded = at;
    }
  }
  const first = firstFolded < 0 ? 0 : originOf(text, firstFolded);
  let start = Math.max(0, first - EXCERPT_BEFORE);
  // Starts at a word when one begins shortly before, and never inside a surrogate pair.
  if (start > 0) {
    const space = /\s+/.exec(text.slice(start, first));
    if (space !== null) start += space.index + space[0].length;
  }
  if (start > 0 && LOW_SURROGATE.test(text[start])) start -= 1;
  let end = Math.min(text.length, start + EXCERPT_LENGTH);
  if (end < text.length && LOW_SURROGATE.test(text[end])) end += 1;
  const piece = text.slice(start, end).replace(SPACES, ' ');
  const parts = phrase === null ? highlight(piece, terms) : partsOf(piece, phraseRanges(piece, terms));
  if (start > 0) parts.unshift({ text: '…', match: false });
  if (end < text.length) parts.push({ text: '…', match: false });
  return parts;
}

function containsAll(text: string, terms: string[]): boolean {
  return terms.every((term) => text.includes(term));
}

/** A search over a list of conversations that reuses its folded texts from one call to the next. */
export class HistorySearch {
  private readonly cache = new WeakMap<ConversationRecord, FoldedConversation>();
  private lastTerms: string[] = [];
  private lastList: readonly ConversationRecord[] | null = null;
  private lastMatches: ConversationRecord[] = [];

  private folded(conversation: ConversationRecord): FoldedConversation {
    let entry = this.cache.get(conversation);
    if (entry === undefined) {
      const pieces = [conversation.title, ...conversation.msgs.map((m) => m.content)].map(fold);
      const starts: number[] = [];
      let at = 0;
      for (const piece of pieces) {
        starts.push(at);
        at += piece.length + 1;
      }
      starts.push(at);
      entry = { all: pieces.join(SEPARATOR) + SEPARATOR, starts };
      this.cache.set(conversation, entry);
    }
    return entry;
  }

  /**
   * Folds the conversations of `list` from `from` on, ahead of the first keystroke, until `budgetMs` has passed;
   * the index to go on from (the list's length once all are folded).
   */
  prepare(list: readonly ConversationRecord[], from = 0, budgetMs = Infinity): number {
    const until = performance.now() + budgetMs;
    let at = from;
    while (at < list.length) {
      this.folded(list[at]);
      at += 1;
      if ((at & 15) === 0 && performance.now() >= until) break;
    }
    return at;
  }

  /**
   * The conversations of `list` (in its order) whose title and messages together hold every word of the query,
   * or null for a blank query.
   */
  matches(list: readonly ConversationRecord[], query: string): ConversationRecord[] | null {
    const terms = queryTerms(query);
    if (terms.length === 0) {
      this.lastList = null;
      return null;
    }
    // Narrowing the previous query on the same list: only its results can still match.
    const narrowing =
      list === this.lastList && this.lastTerms.every((old) => terms.some((term) => term.includes(old)));
    const source = narrowing ? this.lastMatches : list;
    const result = source.filter((c) => containsAll(this.folded(c).all, terms));
    this.lastList = list;
    this.lastTerms = terms;
    this.lastMatches = result;
    return result;
  }

  /** What a result shows: the title's matches, and the excerpt of the first message holding the most words. */
  hit(conversation: ConversationRecord, query: string): SearchHit {
    const terms = queryTerms(query);
    const { all, starts } = this.folded(conversation);
    // How many of the words each piece holds (piece 0 is the title).
    const counts = new Array<number>(starts.length - 1).fill(0);
    for (const term of terms) {
      for (let at = all.indexOf(term); at >= 0; ) {
        const piece = pieceAt(starts, at);
        counts[piece] += 1;
        at = all.indexOf(term, starts[piece + 1]);
      }
    }
    let best = -1;
    for (let piece = 1; piece < counts.length; piece += 1) {
      if (counts[piece] > (best < 0 ? 0 : counts[best + 1])) best = piece - 1;
    }
    // A title that holds every word needs no excerpt, unless a message holds them all too.
    if (best >= 0 && counts[best + 1] < terms.length && counts[0] === terms.length) best = -1;
    return {
      conversation,
      messageIndex: best,
      title: highlight(conversation.title, terms),
      excerpt:
        best < 0
          ? []
          : excerpt(
              conversation.msgs[best].content,
              terms,
              all.slice(starts[best + 1], starts[best + 2] - 1),
            ),
    };
  }
}

/** The piece of a folded conversation that the position `at` lies in. */
function pieceAt(starts: number[], at: number): number {
  let low = 0;
  let high = starts.length - 2;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (starts[middle] <= at) low = middle;
    else high = middle - 1;
  }
  return low;
}
