// Modal dialogs: the box over a dimmed backdrop, with the focus rules every dialog shares.
import { useEffect, useRef, type FocusEvent, type ReactNode, type RefObject } from 'react';
import { createPortal } from 'react-dom';

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), summary, [tabindex]:not([tabindex="-1"])';

function focusables(box: HTMLElement): HTMLElement[] {
  return Array.from(box.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (el) => !el.closest('[inert], [hidden]'),
  );
}

/** The element can take focus back: still in the page, enabled and not inside an inert region. */
function canTakeFocus(el: Element | null): el is HTMLElement {
  return (
    el instanceof HTMLElement &&
    el !== document.body &&
    el.isConnected &&
    !el.closest('[inert], [hidden]') &&
    !(el as HTMLButtonElement).disabled
  );
}

export interface DialogFocusOptions {
  /** The control focused when the dialog opens (its safe choice); the first control otherwise. */
  initialFocus?: RefObject<HTMLElement | null>;
  /** Escape: the dialog's cancel. */
  onCancel: () => void;
  /** Where focus goes on closing when the element that had it at opening is gone or disabled. */
  fallbackFocus?: () => HTMLElement | null;
}

/**
 * Focus rules of a modal dialog, for a box that is mounted while the dialog is open: focus moves into it,
 * Tab and Shift+Tab cycle inside it, focus that lands outside is brought back, Escape cancels, and on
 * closing focus returns to the element that had it (or to `fallbackFocus`).
 */
export function useDialogFocus(box: RefObject<HTMLElement | null>, options: DialogFocusOptions): void {
  const latest = useRef(options);
  useEffect(() => {
    latest.current = options;
  });

  useEffect(() => {
    const opener = document.activeElement;
    const first = () => {
      const el = box.current;
      if (!el) return;
      const target = latest.current.initialFocus?.current ?? focusables(el)[0] ?? el;
      target.focus();
    };
    first();

    const onKey = (event: KeyboardEvent) => {
      const el = box.current;
      if (!el) return;
      if (event.key === 'Escape') {
        event.preventDefault();
        latest.current.onCancel();
        return;
      }
      if (event.key !== 'Tab') return;
      const list = focusables(el);
      if (list.length === 0) {
        event.preventDefault();
        return;
      }
      const active = document.activeElement;
      const inside = active instanceof Node && el.contains(active);
      const head = list[0];
      const tail = list[list.length - 1];
      if (event.shiftKey && (!inside || active === head)) {
        event.preventDefault();
        tail.focus();
      } else if (!event.shiftKey && (!inside || active === tail)) {
        event.preventDefault();
        head.focus();
      }
    };
    const onFocusIn = (event: globalThis.FocusEvent) => {
      const el = box.current;
      const target = event.target;
      if (!el || !(target instanceof HTMLElement) || el.contains(target)) return;
      // The stops around a Dialog's box send focus on themselves.
      if (target.dataset.focusEdge === undefined) first();
    };
    window.addEventListener('keydown', onKey);
    document.addEventListener('focusin', onFocusIn);
    return () => {
      window.removeEventListener('keydown', onKey);
      document.removeEventListener('focusin', onFocusIn);
      // Runs once the dialog has left the page, so an opener removed with it counts as gone.
      const target = canTakeFocus(opener) ? opener : latest.current.fallbackFocus?.();
      target?.focus();
    };
  }, [box]);
}

export interface DialogProps extends DialogFocusOptions {
  /** The id of the dialog's heading, which names it. */
  labelledBy: string;
  /** The id of the text that describes it, when there is one. */
  describedBy?: string;
  /** The box's classes: "modal", "modal wide". */
  className: string;
  /** `alertdialog` for a question that needs an answer before anything else. */
  role?: 'dialog' | 'alertdialog';
  children: ReactNode;
}

/**
 * A modal dialog box over the backdrop; a click on the backdrop cancels like Escape. Two empty stops around
 * the box send focus that Tab moves past either end back to the other end, whatever key events the view gives.
 * It is drawn at the document's root: an opener inside a transformed box (a screen's entry animation keeps
 * its `transform`) would otherwise confine the fixed backdrop to that box.
 */
export function Dialog({
  labelledBy,
  describedBy,
  className,
  role = 'dialog',
  children,
  ...focus
}: DialogProps) {
  const box = useRef<HTMLDivElement>(null);
  useDialogFocus(box, focus);
  // The stop before the box sends focus to its last control, the stop after it to its first.
  const onEdgeFocus = (event: FocusEvent<HTMLElement>) => {
    const list = box.current ? focusables(box.current) : [];
    (event.currentTarget.dataset.focusEdge === 'first' ? list[0] : list[list.length - 1])?.focus();
  };
  return createPortal(
    <div
      className="modal-back"
      onClick={(event) => {
        if (event.target === event.currentTarget) focus.onCancel();
      }}
    >
      <span className="focus-edge" tabIndex={0} data-focus-edge="last" onFocus={onEdgeFocus} />
      <div
        ref={box}
        className={className}
        role={role}
        aria-modal="true"
        aria-labelledby={labelledBy}
        aria-describedby={describedBy}
        tabIndex={-1}
      >
        {children}
      </div>
      <span className="focus-edge" tabIndex={0} data-focus-edge="first" onFocus={onEdgeFocus} />
    </div>,
    document.body,
  );
}
