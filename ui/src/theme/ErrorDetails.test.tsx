import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { DetailsDisclosure, splitDetails } from './ErrorDetails';

describe('splitDetails', () => {
  it('keeps the sentence and puts the raw text aside, at the first separator only', () => {
    expect(splitDetails('Moteur IA (404 Not Found)\n\nDétails :\n<html>a\n\nDétails :\nb</html>')).toEqual({
      shown: 'Moteur IA (404 Not Found)',
      details: '<html>a\n\nDétails :\nb</html>',
    });
    expect(splitDetails('Le moteur IA ne répond plus. Réessayez.')).toEqual({
      shown: 'Le moteur IA ne répond plus. Réessayez.',
      details: null,
    });
  });

  it('shows the raw text as plain text, only once opened', () => {
    render(<DetailsDisclosure details="<b>not bold</b>" />);
    const summary = screen.getByText('Détails');
    const details = summary.closest('details')!;
    expect(details.open).toBe(false);
    fireEvent.click(summary);
    expect(details.querySelector('pre')!.textContent).toBe('<b>not bold</b>');
    expect(details.querySelector('b')).toBeNull();
  });
});
