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
    const text = codeText(children);
    const language = /language-(\w+)/.exec(className ?? '')?.[1] ?? '';
    if (!language && !text.includes('\n')) return <code className="inline-code">{text}</code>;
    return <CodeBlock language={language} code={text} />;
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

function StreamingParts({ text }: { text: string }) {
  const [splitter] = useState(() => new BlockSplitter());
  const { blocks, tail } = splitter.split(text);
  return (
    <>
      {blocks.map((block, i) => (
        <MarkdownPart key={i} text={block} />
      ))}
      <MarkdownPart text={tail} />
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
