import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useRef, useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { Dialog } from './Dialog';

/** A page with a button behind the dialog, the button that opens it and a fallback field. */
function Page({
  removeOpener = false,
  onCancel = () => {},
}: {
  removeOpener?: boolean;
  onCancel?: () => void;
}) {
  const [open, setOpen] = useState(false);
  const [opener, setOpener] = useState(true);
  const safe = useRef<HTMLButtonElement>(null);
  const fallback = useRef<HTMLTextAreaElement>(null);
  const close = () => {
    setOpen(false);
    if (removeOpener) setOpener(false);
  };
  return (
    <>
      <button type="button">Derrière</button>
      {opener && (
        <button type="button" onClick={() => setOpen(true)}>
          Ouvrir
        </button>
      )}
      <textarea aria-label="Message" ref={fallback} />
      {open && (
        <Dialog
          className="modal"
          labelledBy="t"
          initialFocus={safe}
          fallbackFocus={() => fallback.current}
          onCancel={() => {
            onCancel();
            close();
          }}
        >
          <h2 id="t">Question</h2>
          <button type="button" onClick={close}>
            Faire
          </button>
          <button type="button" ref={safe} onClick={close}>
            Annuler
          </button>
        </Dialog>
      )}
    </>
  );
}

describe('Dialog', () => {
  it('draws its backdrop at the document root, outside the box its opener sits in', async () => {
    const { container } = render(
      <div style={{ transform: 'translateY(0)' }}>
        <Page />
      </div>,
    );
    await userEvent.setup().click(screen.getByRole('button', { name: 'Ouvrir' }));
    const backdrop = screen.getByRole('dialog', { name: 'Question' }).parentElement;
    expect(backdrop?.className).toBe('modal-back');
    expect(backdrop?.parentElement).toBe(document.body);
    expect(container.contains(backdrop ?? null)).toBe(false);
  });

  it('starts on its safe button, keeps Tab and Shift+Tab inside, and returns focus to its opener', async () => {
    render(<Page />);
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Ouvrir' }));
    expect(screen.getByRole('dialog', { name: 'Question' }).getAttribute('aria-modal')).toBe('true');
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Annuler' }));
    await user.tab();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Faire' }));
    await user.tab({ shift: true });
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Annuler' }));
    await user.tab({ shift: true });
    await user.tab({ shift: true });
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Annuler' }));
    await user.keyboard('{Enter}');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Ouvrir' }));
  });

  it('sends focus that Tab moves past either end of the box to the other end', async () => {
    render(<Page />);
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Ouvrir' }));
    const [before, after] = document.querySelectorAll<HTMLElement>('.focus-edge');
    before.focus();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Annuler' }));
    after.focus();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Faire' }));
  });

  it('brings back focus that lands behind it', async () => {
    render(<Page />);
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Ouvrir' }));
    screen.getByRole('button', { name: 'Derrière', hidden: true }).focus();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Annuler' }));
  });

  it.each([
    ['Escape', async (user: ReturnType<typeof userEvent.setup>) => user.keyboard('{Escape}')],
    [
      'a click on the backdrop',
      async (user: ReturnType<typeof userEvent.setup>) => user.click(document.querySelector('.modal-back')!),
    ],
  ])('cancels on %s', async (_, act) => {
    const onCancel = vi.fn();
    render(<Page onCancel={onCancel} />);
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Ouvrir' }));
    await user.click(screen.getByRole('heading', { name: 'Question' }));
    expect(onCancel).not.toHaveBeenCalled();
    await act(user);
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('gives focus to the fallback when its opener left the page with it', async () => {
    render(<Page removeOpener />);
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Ouvrir' }));
    await user.click(screen.getByRole('button', { name: 'Faire' }));
    expect(screen.queryByRole('button', { name: 'Ouvrir' })).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole('textbox', { name: 'Message' }));
  });
});
