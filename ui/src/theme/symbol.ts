// The product symbol, bundled under /assets/ with a content-hashed name.
import symbolUrl from '../assets/zumli-symbol.png';

export const SYMBOL_URL = symbolUrl;
