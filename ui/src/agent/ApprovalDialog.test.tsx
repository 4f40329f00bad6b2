import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ApprovalDialog } from './ApprovalDialog';
import type { StepRecord } from './types';

afterEach(cleanup);

const step: StepRecord = {
  id: 's1',
  name: 'write_file',
  args: { path: 'index.html', content: '<h1>Salut</h1>' },
  status: 'wait',
};

function open() {
  const onAnswer = vi.fn();
  const view = render(<ApprovalDialog step={step} onAnswer={onAnswer} />);
  return { onAnswer, view };
}

describe('ApprovalDialog', () => {
  it('shows the title and preview with "Refuser" focused', () => {
    open();
    const dialog = screen.getByRole('alertdialog', { name: 'Écrire ce fichier\u202f?' });
    expect(dialog).toHaveProperty('className', 'modal wide');
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(dialog.querySelector('pre.ask-pre')?.textContent).toBe('index.html\n\n<h1>Salut</h1>');
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Refuser' }));
    expect(screen.getByRole('button', { name: 'Autoriser' }).className).toBe('btn primary');
    expect(screen.getByRole('button', { name: 'Refuser' }).className).toBe('btn ghost');
  });

  it.each([
    ['Autoriser', true],
    ['Refuser', false],
  ])('"%s" answers %s once', async (label, yes) => {
    const { onAnswer } = open();
    const button = screen.getByRole('button', { name: label });
    await userEvent.click(button);
    await userEvent.click(button);
    expect(onAnswer.mock.calls).toEqual([[yes]]);
  });

  it('refuses on Escape and on a backdrop click, not on a click inside', async () => {
    const { onAnswer, view } = open();
    await userEvent.click(screen.getByRole('alertdialog'));
    expect(onAnswer).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onAnswer.mock.calls).toEqual([[false]]);
    view.unmount();

    const again = open();
    fireEvent.click(again.view.container.querySelector('.modal-back')!);
    expect(again.onAnswer.mock.calls).toEqual([[false]]);
  });
});
