// The setup screen's first frame is written twice: as markup in index.html, painted before the script has
// loaded, and by the setup screen, which replaces it. Both must lay out the same, in the same theme.
import { render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, installFakeBridge, type FakeBridge } from './bridge/fakeBridge';
import { THEME_KEY } from './storageKeys';
import { SetupScreen } from './setup/SetupScreen';
import indexHtml from '../index.html?raw';
import firstFrameScript from '../public/first-frame.js?raw';

/** Each element as its tag, classes, id, ARIA attributes and own text, indented by depth. */
function outline(element: Element, depth = 0): string[] {
  const aria = [...element.attributes]
    .filter(
      (attribute) =>
        attribute.name.startsWith('aria-') || attribute.name === 'role' || attribute.name === 'alt',
    )
    .map((attribute) => `${attribute.name}=${attribute.value}`)
    .sort();
  const text = [...element.childNodes]
    .filter((node) => node.nodeType === Node.TEXT_NODE)
    .map((node) => node.textContent?.trim())
    .join('');
  const line = `${'  '.repeat(depth)}${element.tagName.toLowerCase()} .${[...element.classList].join('.')} #${element.id} [${aria.join(' ')}] ${text}`;
  return [line, ...[...element.children].flatMap((child) => outline(child, depth + 1))];
}

describe('first frame', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
  });
  afterEach(() => {
    bridge.uninstall();
    vi.unstubAllGlobals();
    localStorage.clear();
    document.documentElement.removeAttribute('data-theme');
  });

  it('is the setup screen as it first renders', () => {
    // The sequence's first step never answers: the screen stays as it first rendered.
    bridge.on('hw_info', () => deferred().promise);
    const page = new DOMParser().parseFromString(indexHtml, 'text/html');
    const written = page.querySelector('#root > main');
    const { container } = render(<SetupScreen onReady={() => {}} />);
    const rendered = container.querySelector('main');
    expect(written).not.toBeNull();
    // The idle fill: a class in the markup, a style from the script, the same width.
    const fill = written!.querySelector('.bar > div')!;
    expect(fill.className).toBe('bar-idle');
    fill.removeAttribute('class');
    expect(outline(written!)).toEqual(outline(rendered!));
    expect(rendered!.querySelector<HTMLElement>('.bar > div')!.style.width).toBe('4%');
  });

  it.each([
    ['dark', false, 'dark'],
    ['light', true, 'light'],
    [null, true, 'dark'],
    [null, false, 'light'],
  ])('shows the stored theme %s, else the system preference (dark: %s)', (stored, systemDark, shown) => {
    if (stored !== null) localStorage.setItem(THEME_KEY, stored);
    vi.stubGlobal('matchMedia', (query: string) => ({ matches: systemDark && query.includes('dark') }));
    new Function(firstFrameScript)();
    expect(document.documentElement.getAttribute('data-theme')).toBe(shown);
  });
});
