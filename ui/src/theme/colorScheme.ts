// The light or dark theme: the user's stored choice, else the system's preference. Applied before the first
// screen is drawn, so no screen ever flashes in the other theme.

import { THEME_KEY } from '../storageKeys';

const DARK_QUERY = '(prefers-color-scheme: dark)';

function systemQuery(): MediaQueryList | null {
  return typeof window.matchMedia === 'function' ? window.matchMedia(DARK_QUERY) : null;
}

/** The theme to show: the stored choice when there is one, the system's preference otherwise. */
export function initialDark(): boolean {
  const stored = localStorage.getItem(THEME_KEY);
  if (stored !== null) return stored === 'dark';
  return systemQuery()?.matches ?? false;
}

/** Draws every screen in the given theme, without storing it as the user's choice. */
export function showTheme(dark: boolean): void {
  document.documentElement.setAttribute('data-theme', dark ? 'dark' : 'light');
}

/**
 * Shows the initial theme at once and follows the system's changes for as long as the user has stored no
 * choice. Returns the function that stops following.
 */
export function startTheme(): () => void {
  showTheme(initialDark());
  const query = systemQuery();
  if (query === null) return () => {};
  const onChange = () => {
    if (localStorage.getItem(THEME_KEY) === null) showTheme(query.matches);
  };
  query.addEventListener('change', onChange);
  return () => query.removeEventListener('change', onChange);
}
