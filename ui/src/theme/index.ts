// Loads the shared look: the Geist variable font (five subsets, weights 100 to 900) and the base rules.
import '@fontsource-variable/geist';
import './theme.css';
import './controls.css';

export { Icon, IconButton, ICON_PATHS, type IconName } from './icons';
export { ProductSymbol } from './ProductSymbol';
export { SYMBOL_URL } from './symbol';
