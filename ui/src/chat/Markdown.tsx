// Assistant replies rendered as Markdown (CommonMark + GFM). Raw HTML stays literal text and only link and
// picture addresses without a scheme or with a harmless one are kept, so nothing in a reply can run.
import {
  createContext,
  memo,
  useContext,
  useEffect,
  useRef,
  useState,
  type ComponentProps,
  type ReactNode,
} from 'react';
import Markdown, {
  defaultUrlTransform,
  type Components,
  type ExtraProps,
  type Options,
} from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { BlockSplitter } from './blockSplitter';
import { copyText, COPIED_MS } from '../theme/clipboard';
import { Icon } from '../theme/icons';

function codeText(children: ReactNode): string {
  const text = Array.isArray(children) ? children.join('') : String(children ?? '');
  return text.endsWith('\n') ? text.slice(0, -1) : text;
}

export function CodeBlock({ language, code }: { language: string; code: string }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const copy = () => {
    copyText(code);
    setCopied(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };
  return (
    <div className="codeblock">
      <div className="codehead">
        <span>{language || 'code'}</span>
        <button type="button" className="copy-btn" onClick={copy}>
          <Icon name={copied ? 'check' : 'copy'} small />
          {copied ? ' Copié' : ' Copier'}
        </button>
      </div>
      {/* Focusable so that a long line can be scrolled from the keyboard. */}
      <pre tabIndex={0} role="region" aria-label={language ? `Code ${language}` : 'Code'}>
        <code>{code}</code>
      </pre>
    </div>
  );
}

/** Code as the thread shows it: a block with its language and copy button, or inline when it is one line
 * without a language. */
function codeElement(language: string, text: string) {
  if (!language && !text.includes('\n')) return <code className="inline-code">{text}</code>;
  return <CodeBlock language={language} code={text} />;
}

type HastNode = NonNullable<ExtraProps['node']> | NonNullable<ExtraProps['node']>['children'][number];

/** The text of a list item without the text of the lists nested in it. */
function itemText(node: HastNode): string {
  if (node.type === 'text') return node.value;
  if (node.type !== 'element' || node.tagName === 'ul' || node.tagName === 'ol') return '';
  return node.children.map(itemText).join('');
}

/** The text of the task-list item being rendered, which names its checkbox. */
const TaskText = createContext('');

function TaskCheckbox(props: ComponentProps<'input'>) {
  const text = useContext(TaskText);
  return (
    <input
      type={props.type}
      checked={props.checked}
      disabled={props.disabled}
      aria-label={text || undefined}
    />
  );
}

const components: Components = {
  li({ node, children, ...rest }) {
    if (node === undefined || !rest.className?.includes('task-list-item'))
      return <li {...rest}>{children}</li>;
    return (
      <li {...rest}>
        <TaskText.Provider value={itemText(node).trim()}>{children}</TaskText.Provider>
      </li>
    );
  },
  input(props) {
    if (props.type !== 'checkbox') return <input type={props.type} disabled={props.disabled} />;
    return <TaskCheckbox type={props.type} checked={props.checked} disabled={props.disabled} />;
  },
  code({ className, children }) {
    return codeElement(/language-(\w+)/.exec(className ?? '')?.[1] ?? '', codeText(children));
  },
  pre({ children }) {
    return <>{children}</>;
  },
  table({ children }) {
    return (
      <div className="table-wrap" tabIndex={0} role="region" aria-label="Tableau">
        <table>{children}</table>
      </div>
    );
  },
  a({ href, children }: ComponentProps<'a'>) {
    return (
      <a href={href} target="_blank" rel="noreferrer">
        {children}
      </a>
    );
  },
};

const remarkPlugins: Options['remarkPlugins'] = [remarkGfm];
const remarkRehypeOptions: Options['remarkRehypeOptions'] = {
  footnoteLabel: 'Notes',
  footnoteBackLabel: 'Revenir au texte',
};

/** One piece of Markdown rendered on its own; re-rendered only when its text changes. */
const MarkdownPart = memo(function MarkdownPart({ text }: { text: string }) {
  return (
    <Markdown
      remarkPlugins={remarkPlugins}
      remarkRehypeOptions={remarkRehypeOptions}
      components={components}
      urlTransform={defaultUrlTransform}
    >
      {text}
    </Markdown>
  );
});

/**
 * The language and code of `text` when it is a fenced code block not closed yet, written as the parser would
 * read it; null for anything else (left to the parser). Its code is plain text, so it is shown as it grows
 * without parsing it again.
 */
export function openCodeBlock(text: string): { language: string; code: string } | null {
  const fence = /^(`{3,}|~{3,})([^\n]*)\n/.exec(text);
  if (fence === null) return null;
  const [opening, marker, info] = fence;
  // Escapes and character references in the info string, carriage returns and NULs are the parser's work.
  if (/[\\&]/.test(info) || /[\r\0]/.test(text)) return null;
  if (marker[0] === '`' && info.includes('`')) return null;
  const body = text.slice(opening.length);
  const char = marker[0] === '`' ? '`' : '~';
  if (new RegExp(`^ {0,3}${char}{${marker.length},}[ \\t]*$`, 'm').test(body)) return null;
  const word = info.trim().split(/\s/, 1)[0] ?? '';
  return {
    language: /^\w+/.exec(word)?.[0] ?? '',
    code: body.endsWith('\n') ? body.slice(0, -1) : body,
  };
}

/** The unfinished end of a streaming reply. */
function StreamingTail({ text }: { text: string }) {
  const open = openCodeBlock(text);
  if (open !== null) return codeElement(open.language, open.code);
  return <MarkdownPart text={text} />;
}

/** Finished blocks are rendered in fixed groups, so an update of a long reply compares a few groups. */
const GROUP_SIZE = 32;

interface BlockGroupProps {
  blocks: readonly string[];
  from: number;
  to: number;
  generation: number;
}

/** Blocks `from` to `to` of the finished ones; finished blocks never change within one generation. */
const BlockGroup = memo(
  function BlockGroup({ blocks, from, to }: BlockGroupProps) {
    return (
      <>
        {blocks.slice(from, to).map((block, i) => (
          <MarkdownPart key={from + i} text={block} />
        ))}
      </>
    );
  },
  (a, b) => a.from === b.from && a.to === b.to && a.generation === b.generation,
);

function StreamingParts({ text }: { text: string }) {
  const [splitter] = useState(() => new BlockSplitter());
  const { blocks, tail, generation } = splitter.split(text);
  const groups: ReactNode[] = [];
  for (let from = 0; from < blocks.length; from += GROUP_SIZE) {
    const to = Math.min(blocks.length, from + GROUP_SIZE);
    groups.push(<BlockGroup key={from} blocks={blocks} from={from} to={to} generation={generation} />);
  }
  return (
    <>
      {groups}
      <StreamingTail text={tail} />
    </>
  );
}

/** Link reference or footnote definitions: the only Markdown that reaches across top-level blocks. */
const DEFINITION = /^ {0,3}\[[^\]\n]+\]:/m;

/**
 * A reply as Markdown. While it streams, finished blocks are kept and only the tail is parsed again. A reply
 * that streamed here keeps its blocks once finished (only its last block is parsed once more), unless it holds
 * reference or footnote definitions: then it is rendered whole, so they resolve across the whole text. A reply
 * opened from the history is rendered whole.
 */
export const MarkdownView = memo(function MarkdownView({
  text,
  streaming,
}: {
  text: string;
  streaming: boolean;
}) {
  const [streamedHere] = useState(streaming);
  const parts = streaming || (streamedHere && !DEFINITION.test(text));
  return (
    <div className="md" dir="auto">
      {parts ? <StreamingParts text={text} /> : <MarkdownPart text={text} />}
    </div>
  );
});
