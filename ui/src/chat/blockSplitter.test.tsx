import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { BlockSplitter } from './blockSplitter';
import { MarkdownView } from './Markdown';

const REPLY = [
  '# Plan de révision',
  '',
  'Un paragraphe avec **gras**, `code` et ~~barré~~.',
  'Suite du même paragraphe.',
  '#motclé collé au paragraphe',
  '',
  'Titre souligné',
  '---',
  '',
  '- premier',
  '- deuxième',
  '  - imbriqué',
  '',
  '- après une ligne vide',
  '',
  '1. un',
  '2. deux',
  '',
  '> citation',
  'continuée paresseusement',
  '',
  '```python',
  'def f():',
  '',
  '    return 1',
  '```',
  '',
  '| Jour | Sujet |',
  '| --- | :-: |',
  '| 1 | Algèbre |',
  '| 2 | Histoire |',
  '',
  '    code indenté',
  '',
  '<div>html brut</div>',
  '',
  '~~~',
  'une ligne',
  '~~~',
  '',
  '````c++ options',
  '```',
  'dedans',
  '',
  '',
  '````',
  '```',
  'seule',
  '```',
  '',
  '- [x] fait',
  '- [ ] à faire',
  '',
  '***',
  'Fin sur https://exemple.org',
  '',
  '```js',
  'resté ouvert',
  '',
].join('\n');

// Separately rendered blocks differ from a whole render only by the line breaks between top-level elements.
function html(container: HTMLElement): string {
  const md = container.querySelector('.md')!.cloneNode(true) as HTMLElement;
  for (const node of Array.from(md.childNodes)) {
    if (node.nodeType === Node.TEXT_NODE && node.textContent!.trim() === '') node.remove();
  }
  return md.innerHTML;
}

describe('BlockSplitter', () => {
  it.each([1, 3, 17])('keeps finished blocks stable while the text grows by %i characters', (step) => {
    const splitter = new BlockSplitter();
    let previous: string[] = [];
    for (let end = step; end < REPLY.length + step; end += step) {
      const text = REPLY.slice(0, end);
      const { blocks, tail } = splitter.split(text);
      expect(blocks.join('') + tail).toBe(text);
      // Blocks once finished never change.
      expect(blocks.slice(0, previous.length)).toStrictEqual(previous);
      previous = blocks;
    }
    expect(previous.length).toBeGreaterThan(8);
  });

  it('renders every stage of the stream as the whole text would render', () => {
    const streamed = render(<MarkdownView text="" streaming />);
    const whole = render(<MarkdownView text="" streaming={false} />);
    // Every third length, with the full text last: rendering each stage twice in jsdom is slow.
    for (let end = 1; end < REPLY.length + 3; end += 3) {
      const text = REPLY.slice(0, end);
      streamed.rerender(<MarkdownView text={text} streaming />);
      whole.rerender(<MarkdownView text={text} streaming={false} />);
      expect(html(streamed.container), `at ${end} characters`).toBe(html(whole.container));
    }
  }, 60_000);

  it('keeps the streamed blocks once the reply ends, rendered as the whole text would be', () => {
    const view = render(<MarkdownView text={REPLY.slice(0, 200)} streaming />);
    view.rerender(<MarkdownView text={REPLY} streaming />);
    const first = view.container.querySelector('.md > *');
    view.rerender(<MarkdownView text={REPLY} streaming={false} />);
    // The same element: finished blocks are not built again when the stream ends.
    expect(view.container.querySelector('.md > *')).toBe(first);
    const whole = render(<MarkdownView text={REPLY} streaming={false} />);
    expect(html(view.container)).toBe(html(whole.container));
  });

  it('renders a finished reply whole when a definition may be used by another block', () => {
    const text = 'Voir [la doc][doc] et la note[^1].\n\n[doc]: https://exemple.org\n\n[^1]: Une note.\n';
    const view = render(<MarkdownView text={text} streaming />);
    view.rerender(<MarkdownView text={text} streaming={false} />);
    expect(view.container.querySelector('a[href="https://exemple.org"]')!.textContent).toBe('la doc');
    expect(view.container.querySelector('.footnotes')).not.toBeNull();
  });

  it('starts afresh when the text is replaced rather than extended', () => {
    const splitter = new BlockSplitter();
    splitter.split('_Préparation du module vision (une seule fois)… 40 %_\n\nsuite\n');
    const { blocks, tail } = splitter.split('Réponse\n');
    expect(blocks).toStrictEqual([]);
    expect(tail).toBe('Réponse\n');
  });
});
