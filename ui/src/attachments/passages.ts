// A long document cut into passages for retrieval: about 500 words each, the next one repeating the end of
// the one before so that a sentence on the edge is whole in one of them. A passage stays inside its page
// (slide, sheet, chapter): a page boundary always starts a new passage, so its page is exact. The heading a
// passage falls under is kept with it, even when the heading itself lies in an earlier passage.

export const PASSAGE_WORDS = 500;
export const OVERLAP_WORDS = 60;
/** A passage may end this many words early to end on a line break rather than mid-paragraph. */
const LINE_END_SLACK = 120;

export interface Passage {
  /** Page, slide, sheet or chapter number from 1; 0 in a document without parts. */
  page: number;
  /** How the part is cited: "p. 3", "diapositive 2", "feuille «\u202fVentes\u202f»", "chapitre 4"; "" without parts. */
  where: string;
  /** The heading the passage falls under ("" when none came before it). */
  heading: string;
  text: string;
}

interface Part {
  page: number;
  where: string;
  lines: string[];
}

const MARKER = /^\[(Page|Diapositive|Chapitre|Feuille) (?:(\d+)|«\u202f(.*)\u202f»)\]$/;

function citation(kind: string, number: number, name: string | undefined): string {
  switch (kind) {
    case 'Page':
      return `p.\u00a0${number}`;
    case 'Diapositive':
      return `diapositive ${number}`;
    case 'Chapitre':
      return `chapitre ${number}`;
    default:
      return name !== undefined ? `feuille «\u202f${name}\u202f»` : `feuille ${number}`;
  }
}

/** The document's text split at its part markers ("[Page 3]"…); text before any marker is a part of its own. */
export function splitParts(text: string): Part[] {
  const parts: Part[] = [];
  let current: Part = { page: 0, where: '', lines: [] };
  let sheets = 0;
  for (const line of text.split('\n')) {
    const marker = MARKER.exec(line);
    if (marker) {
      if (current.lines.some((l) => l.trim() !== '')) parts.push(current);
      const [, kind, digits, name] = marker;
      const number = digits !== undefined ? Number(digits) : kind === 'Feuille' ? (sheets += 1) : 0;
      if (kind === 'Feuille' && digits !== undefined) sheets = number;
      current = { page: number, where: citation(kind, number, name), lines: [] };
    } else {
      current.lines.push(line);
    }
  }
  if (current.lines.some((l) => l.trim() !== '')) parts.push(current);
  return parts;
}

interface Word {
  text: string;
  /** The word opens a line; `blank` when an empty line came before it. */
  lineStart: boolean;
  blank: boolean;
}

function join(words: Word[]): string {
  let out = '';
  words.forEach((word, i) => {
    if (i > 0) out += word.blank ? '\n\n' : word.lineStart ? '\n' : ' ';
    out += word.text;
  });
  return out;
}

const HEADING = /^#{1,6} +(.*)$/;

/** Cuts a document's text (with its part markers) into passages. */
export function cutPassages(text: string, words = PASSAGE_WORDS, overlap = OVERLAP_WORDS): Passage[] {
  const size = Math.max(1, words);
  const back = Math.min(Math.max(0, overlap), size - 1);
  const passages: Passage[] = [];
  let heading = '';
  for (const part of splitParts(text)) {
    const list: Word[] = [];
    // The heading in force where each word stands.
    const headings: string[] = [];
    let blank = false;
    for (const line of part.lines) {
      const trimmed = line.trim();
      if (trimmed === '') {
        blank = list.length > 0;
        continue;
      }
      const isHeading = HEADING.exec(trimmed);
      if (isHeading) heading = isHeading[1].trim();
      trimmed.split(/\s+/).forEach((piece, i) => {
        list.push({ text: piece, lineStart: i === 0, blank: i === 0 && blank });
        headings.push(heading);
      });
      blank = false;
    }
    let start = 0;
    while (start < list.length) {
      let end = Math.min(list.length, start + size);
      if (end < list.length) {
        // End on a line break when one lies close before the limit.
        for (let k = end; k > Math.max(start + 1, end - LINE_END_SLACK); k -= 1) {
          if (list[k].lineStart) {
            end = k;
            break;
          }
        }
      }
      const shown = list.slice(start, end);
      const under = headings[start];
      // A heading the passage opens with is already in its text.
      const opensWithHeading = shown[0].text.startsWith('#');
      passages.push({
        page: part.page,
        where: part.where,
        heading: opensWithHeading ? '' : under,
        text: join(shown),
      });
      if (end >= list.length) break;
      start = Math.max(start + 1, end - back);
    }
  }
  return passages;
}

/** What is embedded and shown to the model for a passage: its heading (when not in its text) and its text. */
export function passageBody(passage: Pick<Passage, 'heading' | 'text'>): string {
  return passage.heading ? `# ${passage.heading}\n${passage.text}` : passage.text;
}
