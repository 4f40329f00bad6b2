// The page's entry. The setup screen's first frame is written in index.html and painted with these styles
// alone; the rest of the page (React and the setup screen) is loaded once that frame is on screen, so the
// window never waits for the script to show something.
import '@fontsource-variable/geist';
import './theme/theme.css';
import './theme/controls.css';
import './theme/auth.css';
import { startTheme } from './theme/colorScheme';

/** Shown in the first frame's status line when the rest of the page cannot be loaded. */
const LOAD_FAILED =
  'La page de ZUMLI AI n’a pas pu être chargée. Fermez la fenêtre et relancez l’application.';
/** A window that starts hidden draws no frame: the page is loaded anyway after this long. */
const HIDDEN_START_MS = 250;

startTheme();

let started = false;
function loadPage() {
  if (started) return;
  started = true;
  import('./start')
    .then(({ start }) => start(document.getElementById('root')!))
    .catch((failure: unknown) => {
      const status = document.getElementById('setup-status');
      if (status) status.textContent = `${LOAD_FAILED} (${String(failure)})`;
    });
}
requestAnimationFrame(() => setTimeout(loadPage, 0));
setTimeout(loadPage, HIDDEN_START_MS);
