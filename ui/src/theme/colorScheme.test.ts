import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { THEME_KEY } from '../storageKeys';
import { startTheme } from './colorScheme';

/** A system preference that the test can change, as the desktop's setting would. */
function systemPrefers(dark: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    matches: dark,
    addEventListener: (_: string, fn: () => void) => listeners.add(fn),
    removeEventListener: (_: string, fn: () => void) => listeners.delete(fn),
  };
  vi.stubGlobal('matchMedia', () => query);
  return (next: boolean) => {
    query.matches = next;
    for (const fn of listeners) fn();
  };
}

const shown = () => document.documentElement.getAttribute('data-theme');

beforeEach(() => document.documentElement.removeAttribute('data-theme'));
afterEach(() => vi.unstubAllGlobals());

describe('theme before the first screen', () => {
  it.each([
    ['the stored choice over the system', 'light', true, 'light'],
    ['the stored dark choice', 'dark', false, 'dark'],
    ['the system when nothing is stored', null, true, 'dark'],
    ['light without a choice nor a dark system', null, false, 'light'],
  ])('shows %s', (_, stored, systemDark, want) => {
    if (stored !== null) localStorage.setItem(THEME_KEY, stored);
    systemPrefers(systemDark);
    startTheme()();
    expect(shown()).toBe(want);
  });

  it('follows the system while nothing is stored, without storing anything, and stops when told', () => {
    const change = systemPrefers(false);
    const stop = startTheme();
    change(true);
    expect(shown()).toBe('dark');
    expect(localStorage.getItem(THEME_KEY)).toBeNull();
    localStorage.setItem(THEME_KEY, 'dark');
    change(false);
    expect(shown()).toBe('dark');
    localStorage.removeItem(THEME_KEY);
    stop();
    change(false);
    expect(shown()).toBe('dark');
  });
});
