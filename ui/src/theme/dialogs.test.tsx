import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { ConfirmDialog } from './ConfirmDialog';
import { MenuButton } from './MenuButton';

describe('MenuButton', () => {
  it('works from the keyboard and gives the focus back to its button', async () => {
    const chosen = vi.fn();
    render(
      <MenuButton
        label="Plus d'actions"
        items={['Un', 'Deux', 'Trois'].map((label) => ({ label, onSelect: () => chosen(label) }))}
      />,
    );
    const user = userEvent.setup();
    const button = screen.getByRole('button', { name: "Plus d'actions" });
    button.focus();
    await user.keyboard('{ArrowDown}');
    expect(button.getAttribute('aria-expanded')).toBe('true');
    expect(document.activeElement?.textContent).toBe('Un');
    await user.keyboard('{ArrowUp}');
    expect(document.activeElement?.textContent).toBe('Trois');
    await user.keyboard('{Home}{ArrowDown}');
    expect(document.activeElement?.textContent).toBe('Deux');
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(button);
    await user.keyboard('{Enter}{End}{Enter}');
    expect(chosen).toHaveBeenCalledWith('Trois');
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('closes on a click elsewhere', async () => {
    render(
      <>
        <MenuButton label="Menu" items={[{ label: 'Un', onSelect: () => {} }]} />
        <p>ailleurs</p>
      </>,
    );
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Menu' }));
    expect(screen.getByRole('menu')).toBeTruthy();
    await user.click(screen.getByText('ailleurs'));
    expect(screen.queryByRole('menu')).toBeNull();
  });
});

describe('ConfirmDialog', () => {
  function Harness({ onConfirm }: { onConfirm: () => void }) {
    const [open, setOpen] = useState(false);
    return (
      <>
        <button type="button" onClick={() => setOpen(true)}>
          Ouvrir
        </button>
        {open && (
          <ConfirmDialog
            request={{
              title: 'Remplacer ?',
              text: 'Les réponses suivantes seront remplacées.',
              action: 'Remplacer',
              onConfirm,
            }}
            onClose={() => setOpen(false)}
          />
        )}
      </>
    );
  }

  it('starts on Annuler, keeps Tab inside and gives the focus back when it closes', async () => {
    const onConfirm = vi.fn();
    render(<Harness onConfirm={onConfirm} />);
    const user = userEvent.setup();
    const opener = screen.getByRole('button', { name: 'Ouvrir' });
    await user.click(opener);
    expect(screen.getByRole('alertdialog', { name: 'Remplacer ?' })).toBeTruthy();
    expect(document.activeElement?.textContent).toBe('Annuler');
    await user.tab();
    expect(document.activeElement?.textContent).toBe('Remplacer');
    await user.tab();
    expect(document.activeElement?.textContent).toBe('Annuler');
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(document.activeElement).toBe(opener);
    expect(onConfirm).not.toHaveBeenCalled();

    await user.click(opener);
    await user.click(screen.getByRole('button', { name: 'Remplacer' }));
    expect(onConfirm).toHaveBeenCalledOnce();
  });
});
