import { fireEvent, render, screen } from '@testing-library/react';
import { createRef } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { Composer, type ComposerProps } from './Composer';

function renderComposer(extra: Partial<ComposerProps>) {
  const props: ComposerProps = {
    draft: 'Quel est le total ?',
    onDraft: () => undefined,
    pending: [],
    onRemovePending: () => undefined,
    error: '',
    busy: false,
    onSend: vi.fn(),
    onStop: () => undefined,
    onFiles: () => undefined,
    textareaRef: createRef<HTMLTextAreaElement>(),
    ...extra,
  };
  render(<Composer {...props} />);
  return props;
}

// The first render loads the composer's modules, which takes seconds on a busy machine.
describe('Composer with documents', { timeout: 30000 }, () => {
  it('shows a document being read with its progress and a cancel button; the message waits for it', () => {
    const cancel = vi.fn();
    const props = renderComposer({ reading: [{ id: 1, name: 'Facture-mars.pdf', share: 0.345, cancel }] });
    expect(screen.getByRole('status').textContent).toBe('Lecture… 34\u202f%');
    expect(
      screen.getByRole('progressbar', { name: 'Lecture de Facture-mars.pdf' }).getAttribute('aria-valuenow'),
    ).toBe('34');
    expect(screen.getByRole('button', { name: 'Envoyer' })).toHaveProperty('disabled', true);
    fireEvent.keyDown(screen.getByRole('textbox'), { key: 'Enter' });
    expect(props.onSend).not.toHaveBeenCalled();
    fireEvent.click(screen.getByLabelText('Annuler la lecture de Facture-mars.pdf'));
    expect(cancel).toHaveBeenCalledOnce();
  });

  it('shows a read document with its kind and pages, removable like any attachment', () => {
    const onRemovePending = vi.fn();
    renderComposer({
      pending: [{ name: 'Budget.xlsx', kind: 'document', data: '', size: 10, docType: 'xlsx', pages: 2 }],
      onRemovePending,
    });
    expect(document.querySelector('.att.document .att-sub')?.textContent).toBe('Excel · 2\u00a0feuilles');
    fireEvent.click(screen.getByLabelText('Retirer Budget.xlsx'));
    expect(onRemovePending).toHaveBeenCalledWith(0);
  });
});
