import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MarkdownView } from './Markdown';

const show = (text: string, streaming = false) =>
  render(<MarkdownView text={text} streaming={streaming} />).container;

describe('code elements', () => {
  it.each([
    [
      'a one-line block with a language is a block headed by it',
      '```sql\nSELECT 1;\n```',
      'sql',
      'SELECT 1;',
    ],
    ['a two-line block without language is headed "code"', '```\na\nb\n```', 'code', 'a\nb'],
    ['an indented block of two lines is a code block', '    x = 1\n    y = 2\n', 'code', 'x = 1\ny = 2'],
  ])('%s', (_, md, head, code) => {
    const box = show(md);
    expect(box.querySelector('.codeblock .codehead span')!.textContent).toBe(head);
    expect(box.querySelector('.codeblock pre code')!.textContent).toBe(code);
    // Only the block's own pre: the wrapper Markdown puts around block code is gone.
    expect(box.querySelectorAll('pre')).toHaveLength(1);
    expect(box.querySelector('.md > pre')).toBeNull();
  });

  it.each([
    ['a one-line fenced block without language', '```\nnpm install\n```', 'npm install'],
    ['inline code', 'lance `npm test` ici', 'npm test'],
  ])('%s is inline code', (_, md, code) => {
    const box = show(md);
    expect(box.querySelector('.codeblock')).toBeNull();
    expect(box.querySelector('pre')).toBeNull();
    expect(box.querySelector('code.inline-code')!.textContent).toBe(code);
  });

  afterEach(() => vi.useRealTimers());

  it('copies the code and shows "Copié" for 1.4 s', async () => {
    vi.useFakeTimers();
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    show('```js\nconst a = 1;\nconst b = 2;\n```');
    fireEvent.click(screen.getByRole('button', { name: 'Copier' }));
    expect(writeText).toHaveBeenCalledWith('const a = 1;\nconst b = 2;');
    expect(screen.getByRole('button').textContent).toBe(' Copié');
    await act(() => vi.advanceTimersByTimeAsync(1399));
    expect(screen.getByRole('button').textContent).toBe(' Copié');
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(screen.getByRole('button').textContent).toBe(' Copier');
  });
});

describe('GFM', () => {
  it('renders tables inside a sideways-scrolling wrapper, strikethrough, task lists, autolinks and footnotes', () => {
    const box = show(
      '| a | b |\n| - | - |\n| 1 | 2 |\n\n~~non~~ et https://exemple.org\n\n- [x] fait\n\nNote[^1].\n\n[^1]: La note.',
    );
    expect(box.querySelector('.table-wrap > table td')!.textContent).toBe('1');
    expect(box.querySelector('del')!.textContent).toBe('non');
    expect(box.querySelector('input[type=checkbox]')).toHaveProperty('checked', true);
    expect(box.querySelector('a[href="https://exemple.org"]')).not.toBeNull();
    expect(box.querySelector('section.footnotes')!.textContent).toContain('La note.');
  });

  it('names each task checkbox after its own item, not after the items nested in it', () => {
    const box = show('- [x] Acheter du **pain**\n  - [ ] complet\n- [ ] Lire');
    expect(
      screen
        .getAllByRole('checkbox')
        .map((c) => [c.getAttribute('aria-label'), (c as HTMLInputElement).checked]),
    ).toEqual([
      ['Acheter du pain', true],
      ['complet', false],
      ['Lire', false],
    ]);
    expect(box.querySelectorAll('li.task-list-item')).toHaveLength(3);
  });

  it('lets code blocks and wide tables be scrolled from the keyboard, each with a name', () => {
    show('```python\nprint(1)\n```\n\n| a |\n| - |\n| 1 |');
    expect(screen.getByRole('region', { name: 'Code python' }).tabIndex).toBe(0);
    expect(screen.getByRole('region', { name: 'Tableau' }).tabIndex).toBe(0);
  });

  it('opens links outside without a referrer', () => {
    const link = show('[site](https://exemple.org/x)').querySelector('a')!;
    expect(link.getAttribute('target')).toBe('_blank');
    expect(link.getAttribute('rel')).toBe('noreferrer');
  });
});

describe('untrusted replies stay inert', () => {
  it.each([
    ['relative', '[a](docs/x.md)', 'docs/x.md'],
    ['http', '[a](http://x.org)', 'http://x.org'],
    ['mailto in upper case', '[a](MAILTO:a@b.c)', 'MAILTO:a@b.c'],
    ['irc', '[a](ircs://irc.x.org/c)', 'ircs://irc.x.org/c'],
    ['xmpp', '[a](xmpp:a@b.c)', 'xmpp:a@b.c'],
    ['file', '[a](file:///etc/passwd)', ''],
    ['javascript', '[a](javascript:alert(1))', ''],
    ['javascript in mixed case', '[a](JaVaScRiPt:alert(1))', ''],
    ['javascript through an entity', '[a](jav&#x61;script:alert(1))', ''],
    ['data', '[a](data:text/html;base64,PHNjcmlwdD4=)', ''],
    ['vbscript', '[a](vbscript:msgbox)', ''],
  ])('a %s link address', (_, md, href) => {
    expect(show(md).querySelector('a')!.getAttribute('href')).toBe(href);
  });

  it('drops picture addresses with a harmful scheme', () => {
    const box = show(
      '![x](data:image/svg+xml;base64,PHN2ZyBvbmxvYWQ9YWxlcnQoMSk+) ![y](javascript:alert(1))',
    );
    const imgs = box.querySelectorAll('img');
    expect(imgs).toHaveLength(2);
    for (const img of imgs) expect(img.getAttribute('src') ?? '').toBe('');
  });

  it.each([
    ['a bold tag', 'un <b>gras</b> brut', 'un <b>gras</b> brut'],
    ['a script block', '<script>window.pwned = 1</script>', '<script>window.pwned = 1</script>'],
    [
      'an image with onerror',
      '<img src=x onerror="window.pwned = 1">',
      '<img src=x onerror="window.pwned = 1">',
    ],
    [
      'an SVG payload',
      '<svg onload="window.pwned = 1"><circle r="4"/></svg>',
      '<svg onload="window.pwned = 1"><circle r="4"/></svg>',
    ],
    ['an iframe', '<iframe src="https://x.org"></iframe>', '<iframe src="https://x.org"></iframe>'],
  ])('shows %s as literal text', (_, md, literal) => {
    for (const streaming of [false, true]) {
      const box = show(md, streaming);
      expect(box.textContent).toBe(literal);
      expect(box.querySelector('script, svg:not(.icon), iframe, img, b')).toBeNull();
      expect((window as { pwned?: number }).pwned).toBeUndefined();
    }
  });
});
