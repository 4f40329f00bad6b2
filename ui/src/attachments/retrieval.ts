// The search of a long document's passages for one question: the closeness of meaning (cosine of the
// embeddings) combined with a keyword match that ignores accents and case, so that a name, a number or an
// invoice reference the embedding blurs is still found.

export interface SearchablePassage {
  text: string;
  /** Scaled to length 1. */
  vector: Float32Array;
}

const folded = new Map<string, string>();

/** Lower case without accents: "Électricité" and "electricite" are the same word. */
export function foldText(text: string): string {
  return foldChars(text.toLowerCase());
}

/** `foldText` of a text already in lower case. */
function foldChars(text: string): string {
  // Only characters outside ASCII are decomposed, each once: normalising a whole long text is slow.
  return text.replace(/[^\t-~]/g, (c) => {
    let plain = folded.get(c);
    if (plain === undefined) {
      plain = c.normalize('NFD').replace(/\p{M}+/gu, '');
      folded.set(c, plain);
    }
    return plain;
  });
}

// Anything but letters and digits of the scripts a folded text keeps (Latin, Greek, Cyrillic and the rest of
// the alphabets, East Asian scripts); general punctuation (’ « » – …) separates. A reference such as
// "FAC-2024-0042" becomes its pieces, each of which must then be found.
const SEPARATORS = /[^a-z0-9\u00c0-\u024f\u0370-\u1fff\u3040-\uffff]+/;

// Words that say nothing about what is looked for.
const STOP_WORDS = new Set(
  (
    'le la les un une des du de d l et ou a au aux en dans sur pour par avec sans ce cet cette ces qui que quoi ' +
    'quel quelle quels quelles est sont etait ete etre avoir a ont il elle ils elles on je tu nous vous me te se ' +
    'son sa ses leur leurs mon ma mes ton ta tes y ne pas plus moins tout tous toute toutes comme dont ou quand ' +
    'combien comment pourquoi dit dis donne donner peux peut faut the of and or to in on for is are was what ' +
    'which who how when where does do did this that with from by an be it'
  ).split(' '),
);

/** The folded words of a text. */
export function termsOf(text: string): string[] {
  return foldText(text)
    .split(SEPARATORS)
    .filter((term) => term !== '');
}

/** The words of a question worth looking for: no stop words, no single letters (single digits stay). */
export function queryTerms(question: string): string[] {
  const seen = new Set<string>();
  for (const term of termsOf(question)) {
    if (STOP_WORDS.has(term)) continue;
    if (term.length < 2 && !/\d/.test(term)) continue;
    seen.add(term);
  }
  return [...seen];
}

export interface Hit {
  index: number;
  score: number;
}

/** The share of meaning in the final score; keywords have the rest, as an exact reference is the surer sign. */
export const MEANING_WEIGHT = 0.4;

// The characters of a lower-cased text that fold into words: the letters and digits kept, and every combining
// mark (folding drops marks, so a mark never separates; it joins what is on either side of it).
const RAW_WORD_RANGES: [number, number][] = [
  [0x30, 0x39],
  [0x61, 0x7a],
  [0xc0, 0x24f],
  [0x300, 0x36f],
  [0x370, 0x1fff],
  [0x20d0, 0x20f0],
  [0x2cef, 0x2cf1],
  [0x2d7f, 0x2d7f],
  [0x2de0, 0x2dff],
  [0x302a, 0x302f],
  [0x3040, 0xffff],
];
let rawWordChars: Uint8Array | null = null;

/** 1 for each UTF-16 unit that belongs to a raw word. */
function rawWordTable(): Uint8Array {
  if (rawWordChars === null) {
    rawWordChars = new Uint8Array(0x10000);
    for (const [from, to] of RAW_WORD_RANGES) rawWordChars.fill(1, from, to + 1);
  }
  return rawWordChars;
}

const NOT_FOLDED = /[^\t-~]/;

/** For every folded word of a set of passages, the passages holding it, in increasing order. */
type WordIndex = Map<string, number[]>;

/** Built once per list of passages (the list is kept by its owner from one question to the next). */
const wordIndexes = new WeakMap<readonly SearchablePassage[], WordIndex>();

/**
 * The words of every passage, gathered in one pass: the text is lower-cased whole (as `foldText` does, for the
 * letters whose lower case depends on their neighbours), cut into raw words by a scan of its characters, and
 * each distinct raw word holding a character to fold is folded once, however often it recurs. The same words
 * as `termsOf` gives, at about a third of the cost of folding and splitting every passage.
 */
function wordIndexOf(passages: readonly SearchablePassage[]): WordIndex {
  const known = wordIndexes.get(passages);
  if (known !== undefined) return known;
  const words: WordIndex = new Map();
  const foldedWords = new Map<string, string[]>();
  const table = rawWordTable();
  const add = (term: string, at: number) => {
    const list = words.get(term);
    if (list === undefined) words.set(term, [at]);
    else if (list[list.length - 1] !== at) list.push(at);
  };
  passages.forEach((passage, at) => {
    const text = passage.text.toLowerCase();
    const n = text.length;
    let i = 0;
    while (i < n) {
      while (i < n && table[text.charCodeAt(i)] === 0) i += 1;
      const start = i;
      while (i < n && table[text.charCodeAt(i)] === 1) i += 1;
      if (i === start) continue;
      const raw = text.slice(start, i);
      if (!NOT_FOLDED.test(raw)) {
        add(raw, at);
        continue;
      }
      let terms = foldedWords.get(raw);
      if (terms === undefined) {
        terms = foldChars(raw)
          .split(SEPARATORS)
          .filter((term) => term !== '');
        foldedWords.set(raw, terms);
      }
      for (const term of terms) add(term, at);
    }
  });
  wordIndexes.set(passages, words);
  return words;
}

function dot(a: Float32Array, b: Float32Array): number {
  const n = Math.min(a.length, b.length);
  let sum = 0;
  let i = 0;
  // Four at a time, still added in order (the same sum to the last bit): about a third quicker.
  for (; i + 4 <= n; i += 4) {
    sum += a[i] * b[i];
    sum += a[i + 1] * b[i + 1];
    sum += a[i + 2] * b[i + 2];
    sum += a[i + 3] * b[i + 3];
  }
  for (; i < n; i += 1) sum += a[i] * b[i];
  return sum;
}

/** A vector scaled to length 1 (a zero vector stays zero). */
export function unitVector(values: ArrayLike<number>): Float32Array {
  const out = Float32Array.from(values);
  let norm = 0;
  for (const v of out) norm += v * v;
  norm = Math.sqrt(norm);
  if (norm > 0) for (let i = 0; i < out.length; i += 1) out[i] /= norm;
  return out;
}

/** Whether hit `a` ranks after hit `b`: a lower score, or the same score further in the list. */
function ranksAfter(scores: Float64Array, a: number, b: number): boolean {
  return scores[a] < scores[b] || (scores[a] === scores[b] && a > b);
}

/**
 * The indexes of the `limit` best scores, best first (ties in list order): a heap of the best ones so far
 * whose root is the weakest, so that each passage costs a comparison and the list is never sorted whole.
 */
function bestOf(scores: Float64Array, limit: number): number[] {
  const heap: number[] = [];
  const down = (from: number) => {
    let at = from;
    for (;;) {
      const left = 2 * at + 1;
      const right = left + 1;
      let weakest = at;
      if (left < heap.length && ranksAfter(scores, heap[left], heap[weakest])) weakest = left;
      if (right < heap.length && ranksAfter(scores, heap[right], heap[weakest])) weakest = right;
      if (weakest === at) return;
      [heap[at], heap[weakest]] = [heap[weakest], heap[at]];
      at = weakest;
    }
  };
  for (let i = 0; i < scores.length; i += 1) {
    if (heap.length < limit) {
      heap.push(i);
      for (let at = heap.length - 1; at > 0; ) {
        const parent = (at - 1) >> 1;
        if (!ranksAfter(scores, heap[at], heap[parent])) break;
        [heap[at], heap[parent]] = [heap[parent], heap[at]];
        at = parent;
      }
    } else if (ranksAfter(scores, heap[0], i)) {
      heap[0] = i;
      down(0);
    }
  }
  return heap.sort((a, b) => (ranksAfter(scores, a, b) ? 1 : -1));
}

/**
 * The passages best matching `question`, best first, at most `limit`. `queryVector` (length 1) is the
 * question's embedding, or null when none could be made: the keywords alone then rank. The passages' words
 * are gathered at the first search of a list and kept with it: keep the same list for later questions.
 */
export function searchPassages(
  passages: readonly SearchablePassage[],
  question: string,
  queryVector: Float32Array | null,
  limit: number,
): Hit[] {
  if (passages.length === 0 || limit <= 0) return [];
  const terms = queryTerms(question);
  const index = wordIndexOf(passages);
  // Rarer words weigh more; a term holding a digit (a number, a reference) weighs double.
  const holders = terms.map((term) => index.get(term) ?? []);
  const weights = terms.map((term, t) => {
    const idf = Math.log(1 + passages.length / (1 + holders[t].length));
    return /\d/.test(term) ? 2 * idf : idf;
  });
  const totalWeight = weights.reduce((a, b) => a + b, 0);
  // Each passage's keyword share, the terms added in the question's order.
  const keywords = new Float64Array(passages.length);
  if (totalWeight > 0) {
    holders.forEach((list, t) => {
      for (const at of list) keywords[at] += weights[t];
    });
    for (let i = 0; i < keywords.length; i += 1) keywords[i] /= totalWeight;
  }
  const scores = keywords;
  if (queryVector) {
    const cosines = new Float64Array(passages.length);
    let low = Infinity;
    let high = -Infinity;
    for (let i = 0; i < passages.length; i += 1) {
      const cosine = dot(passages[i].vector, queryVector);
      cosines[i] = cosine;
      if (cosine < low) low = cosine;
      if (cosine > high) high = cosine;
    }
    // Cosines are compared within this document set: the best one counts 1, the worst 0.
    const spread = high - low;
    for (let i = 0; i < passages.length; i += 1) {
      const meaning = spread > 0 ? (cosines[i] - low) / spread : 1;
      scores[i] = MEANING_WEIGHT * meaning + (1 - MEANING_WEIGHT) * keywords[i];
    }
  }
  return bestOf(scores, limit).map((i) => ({ index: i, score: scores[i] }));
}
