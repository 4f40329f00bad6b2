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
  // Only characters outside ASCII are decomposed, each once: normalising a whole long text is slow.
  return text.toLowerCase().replace(/[^\t-~]/g, (c) => {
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

/** The words of each passage, made once per passage. */
const wordSets = new WeakMap<SearchablePassage, Set<string>>();

function wordsOf(passages: readonly SearchablePassage[]): Set<string>[] {
  return passages.map((p) => {
    let set = wordSets.get(p);
    if (!set) {
      set = new Set(termsOf(p.text));
      wordSets.set(p, set);
    }
    return set;
  });
}

function dot(a: Float32Array, b: Float32Array): number {
  const n = Math.min(a.length, b.length);
  let sum = 0;
  for (let i = 0; i < n; i += 1) sum += a[i] * b[i];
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

/**
 * The passages best matching `question`, best first, at most `limit`. `queryVector` (length 1) is the
 * question's embedding, or null when none could be made: the keywords alone then rank.
 */
export function searchPassages(
  passages: readonly SearchablePassage[],
  question: string,
  queryVector: Float32Array | null,
  limit: number,
): Hit[] {
  if (passages.length === 0 || limit <= 0) return [];
  const terms = queryTerms(question);
  const sets = wordsOf(passages);
  // Rarer words weigh more; a term holding a digit (a number, a reference) weighs double.
  const weights = terms.map((term) => {
    let df = 0;
    for (const set of sets) if (set.has(term)) df += 1;
    const idf = Math.log(1 + passages.length / (1 + df));
    return /\d/.test(term) ? 2 * idf : idf;
  });
  const totalWeight = weights.reduce((a, b) => a + b, 0);
  const cosines = new Float64Array(passages.length);
  let low = Infinity;
  let high = -Infinity;
  if (queryVector) {
    passages.forEach((p, i) => {
      cosines[i] = dot(p.vector, queryVector);
      low = Math.min(low, cosines[i]);
      high = Math.max(high, cosines[i]);
    });
  }
  const spread = high - low;
  const hits: Hit[] = passages.map((_, i) => {
    let keyword = 0;
    if (totalWeight > 0) {
      terms.forEach((term, t) => {
        if (sets[i].has(term)) keyword += weights[t];
      });
      keyword /= totalWeight;
    }
    // Cosines are compared within this document set: the best one counts 1, the worst 0.
    const meaning = queryVector ? (spread > 0 ? (cosines[i] - low) / spread : 1) : 0;
    const score = queryVector ? MEANING_WEIGHT * meaning + (1 - MEANING_WEIGHT) * keyword : keyword;
    return { index: i, score };
  });
  hits.sort((a, b) => b.score - a.score || a.index - b.index);
  return hits.slice(0, limit);
}
