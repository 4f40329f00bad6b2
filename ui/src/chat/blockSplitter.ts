// Cuts a reply that is still streaming into finished top-level Markdown blocks and an unfinished tail, so
// that only the tail is parsed and rendered again when fragments arrive.
//
// Block structure is decided line by line: once a complete line has been read after a block, that block can
// no longer change. So only the complete lines of the tail are parsed, and every top-level node except the
// last one is final. Link reference definitions and footnotes can still point across blocks; the finished
// reply is rendered whole, which resolves them.
import remarkGfm from 'remark-gfm';
import remarkParse from 'remark-parse';
import { unified } from 'unified';

const parser = unified().use(remarkParse).use(remarkGfm);

export interface SplitText {
  /** Finished blocks, in order; each keeps its identity as long as the text only grows. */
  blocks: string[];
  /** The text after the last finished block. */
  tail: string;
  /** Changes whenever earlier blocks were dropped (the text was replaced rather than extended). */
  generation: number;
}

function lineStart(text: string, offset: number): number {
  return text.lastIndexOf('\n', offset - 1) + 1;
}

/** The code fence that opens the line at `start` (its marker and where its code starts), or null. */
function fenceAt(text: string, start: number): { marker: string; body: number } | null {
  const end = text.indexOf('\n', start) + 1;
  const fence = /^ {0,3}(`{3,}|~{3,})([^\n]*)\n/.exec(text.slice(start, end));
  if (fence === null) return null;
  // A backtick fence's info string holds no backtick; otherwise the line is not a fence.
  if (fence[1][0] === '`' && fence[2].includes('`')) return null;
  return { marker: fence[1], body: end };
}

/** Whether any of the complete `lines` could close a fence opened by `marker`. */
function closesFence(marker: string, lines: string): boolean {
  const char = marker[0] === '`' ? '`' : '~';
  return new RegExp(`^ {0,3}${char}{${marker.length},}[ \\t]*$`, 'm').test(lines);
}

export class BlockSplitter {
  private text = '';
  private blocks: string[] = [];
  private committed = 0;
  private checkedUpTo = 0;
  private generation = 0;

  split(text: string): SplitText {
    if (!text.startsWith(this.text)) {
      this.generation += 1;
      this.blocks = [];
      this.committed = 0;
      this.checkedUpTo = 0;
    }
    this.text = text;
    const complete = text.lastIndexOf('\n') + 1;
    // New block boundaries can only appear once another line is complete.
    if (complete > this.checkedUpTo) {
      const fence = fenceAt(text, this.committed);
      this.checkedUpTo = complete;
      // Inside a fenced code block only a closing fence ends the block: until one arrives no line needs a
      // parse, so a long code block is not parsed again for each line.
      if (fence !== null && !closesFence(fence.marker, text.slice(fence.body, complete))) {
        return this.result(text);
      }
      const lines = text.slice(this.committed, complete);
      const nodes = parser.parse(lines).children;
      const last = nodes[nodes.length - 1]?.position?.start.offset;
      if (nodes.length >= 2 && last !== undefined) {
        const cut = lineStart(lines, last);
        if (cut > 0) {
          this.blocks = [...this.blocks, lines.slice(0, cut)];
          this.committed += cut;
        }
      }
    }
    return this.result(text);
  }

  private result(text: string): SplitText {
    return { blocks: this.blocks, tail: text.slice(this.committed), generation: this.generation };
  }
}
