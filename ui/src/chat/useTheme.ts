// The light or dark theme of the whole page, remembered across sessions and accounts.
import { useLayoutEffect, useState } from 'react';
import { THEME_KEY } from '../storageKeys';
import { initialDark } from '../theme/colorScheme';

/** Whether the dark theme is on, and the function that switches themes. */
export function useTheme(): [dark: boolean, toggle: () => void] {
  const [dark, setDark] = useState(initialDark);

  // Before the first paint, so a dark screen never flashes light.
  useLayoutEffect(() => {
    const word = dark ? 'dark' : 'light';
    document.documentElement.setAttribute('data-theme', word);
    localStorage.setItem(THEME_KEY, word);
  }, [dark]);

  return [dark, () => setDark((value) => !value)];
}
