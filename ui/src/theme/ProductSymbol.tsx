import { SYMBOL_URL } from './symbol';

/** The product symbol on its black tile; size and corners come from the class given by each screen. */
export function ProductSymbol({ className }: { className: string }) {
  return <img className={`logo ${className}`} src={SYMBOL_URL} alt="ZUMLI AI" draggable={false} />;
}
