// Menus opened by a button. The keyboard works as in a desktop menu: Enter, Space or the down arrow open it on
// the first item (the up arrow on the last), the arrows, Home and End move, Escape closes it and gives the
// focus back to the button, Tab closes it; a press elsewhere closes it too.
import {
  useEffect,
  useId,
  useLayoutEffect,
  useRef,
  useState,
  type KeyboardEvent,
  type ReactNode,
  type RefObject,
} from 'react';
import { Icon, type IconName } from './icons';
import './controls.css';

export interface MenuItem {
  label: string;
  onSelect: () => void;
}

const ITEMS = '[role="menuitem"], [role="menuitemradio"], [role="menuitemcheckbox"]';

/**
 * The open list of a menu: its items are the elements inside with a menu item role. Mounted when the menu
 * opens, it focuses the item `focusOnOpen` (-1: the last); `onClose(true)` asks for the focus back on
 * `buttonRef` (Escape), `onClose(false)` leaves it where it goes (Tab, a press elsewhere).
 */
export function Menu({
  id,
  label,
  className,
  buttonRef,
  focusOnOpen = 0,
  onClose,
  children,
}: {
  id: string;
  label: string;
  className: string;
  buttonRef: RefObject<HTMLElement | null>;
  focusOnOpen?: number;
  onClose: (returnFocus: boolean) => void;
  children: ReactNode;
}) {
  const menuRef = useRef<HTMLDivElement>(null);
  const closeRef = useRef(onClose);
  useLayoutEffect(() => {
    closeRef.current = onClose;
  });
  const items = () => Array.from(menuRef.current?.querySelectorAll<HTMLElement>(ITEMS) ?? []);

  useEffect(() => {
    const list = Array.from(menuRef.current?.querySelectorAll<HTMLElement>(ITEMS) ?? []);
    list[focusOnOpen < 0 ? list.length - 1 : focusOnOpen]?.focus();
    const onPointer = (event: MouseEvent) => {
      const target = event.target as Node;
      if (!menuRef.current?.contains(target) && !buttonRef.current?.contains(target)) closeRef.current(false);
    };
    document.addEventListener('mousedown', onPointer);
    return () => document.removeEventListener('mousedown', onPointer);
  }, [buttonRef, focusOnOpen]);

  const onKey = (event: KeyboardEvent<HTMLDivElement>) => {
    const list = items();
    const focused = list.indexOf(document.activeElement as HTMLElement);
    const move = (index: number) => {
      event.preventDefault();
      list[(index + list.length) % list.length]?.focus();
    };
    if (event.key === 'ArrowDown') move(focused + 1);
    else if (event.key === 'ArrowUp') move(focused - 1);
    else if (event.key === 'Home') move(0);
    else if (event.key === 'End') move(list.length - 1);
    else if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      onClose(true);
    } else if (event.key === 'Tab') onClose(false);
  };

  return (
    <div ref={menuRef} id={id} role="menu" aria-label={label} className={className} onKeyDown={onKey}>
      {children}
    </div>
  );
}

/** A round icon button that opens a short menu of actions. */
export function MenuButton({
  label,
  icon = 'more',
  items,
  placement = 'below',
}: {
  label: string;
  icon?: IconName;
  items: MenuItem[];
  /** Where the menu opens: under the button (top bar) or above it (account row at the bottom). */
  placement?: 'below' | 'above';
}) {
  const [open, setOpen] = useState(false);
  const menuId = useId();
  const buttonRef = useRef<HTMLButtonElement>(null);
  const [focusOnOpen, setFocusOnOpen] = useState(0);

  const close = (returnFocus: boolean) => {
    setOpen(false);
    if (returnFocus) buttonRef.current?.focus();
  };

  const openAt = (index: number) => {
    setFocusOnOpen(index);
    setOpen(true);
  };

  const onButtonKey = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      openAt(event.key === 'ArrowDown' ? 0 : -1);
    }
  };

  return (
    <div className="menu-anchor">
      <button
        ref={buttonRef}
        type="button"
        className="icon-btn"
        aria-label={label}
        title={label}
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        onClick={() => (open ? close(false) : openAt(0))}
        onKeyDown={onButtonKey}
      >
        <Icon name={icon} />
      </button>
      {open && (
        <Menu
          id={menuId}
          label={label}
          className={placement === 'above' ? 'menu above' : 'menu'}
          buttonRef={buttonRef}
          focusOnOpen={focusOnOpen}
          onClose={close}
        >
          {items.map((item) => (
            <button
              key={item.label}
              type="button"
              role="menuitem"
              tabIndex={-1}
              className="menu-item"
              onClick={() => {
                close(true);
                item.onSelect();
              }}
            >
              {item.label}
            </button>
          ))}
        </Menu>
      )}
    </div>
  );
}
