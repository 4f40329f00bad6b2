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
}

function lineStart(text: string, offset: number): number {
  return text.lastIndexOf('\n', offset - 1) + 1;
}

export class BlockSplitter {
  private text = '';
  private blocks: string[] = [];
  private committed = 0;
  private checkedUpTo = 0;

  split(text: string): SplitText {
    if (!text.startsWith(this.text)) {
      this.blocks = [];
      this.committed = 0;
      this.checkedUpTo = 0;
    }
    this.text = text;
    const complete = text.lastIndexOf('\n') + 1;
    // New block boundaries can only appear once another line is complete.
    if (complete > this.checkedUpTo) {
      this.checkedUpTo = complete;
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
    return { blocks: this.blocks, tail: text.slice(this.committed) };
  }
}
