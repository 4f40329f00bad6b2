import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { REFUSED_SHOWN, StepsList } from './StepsList';
import type { StepRecord } from './types';

afterEach(cleanup);

describe('StepsList', () => {
  it('shows one closed step per record with its status, label and output', () => {
    const steps: StepRecord[] = [
      { id: '1', name: 'run_command', args: { command: 'npm test' }, status: 'run' },
      { id: '2', name: 'read_file', args: { path: 'a.txt' }, status: 'ok', out: 'contenu' },
      { id: '3', name: 'delete_path', args: { path: 'b' }, status: 'denied', out: '' },
    ];
    const { container } = render(<StepsList steps={steps} />);
    const items = [...container.querySelectorAll('.steps > details')] as HTMLDetailsElement[];

    expect(items.map((d) => d.className)).toEqual(['step run', 'step ok', 'step denied']);
    expect(items.map((d) => d.open)).toEqual([false, false, false]);
    expect(items.map((d) => d.querySelector('summary')?.textContent)).toEqual([
      '$ npm test, en cours',
      'Lire a.txt, réussi',
      'Supprimer b, refusé',
    ]);
    expect(items.map((d) => d.querySelector('summary')?.title)).toEqual([
      '$ npm test',
      'Lire a.txt',
      'Supprimer b',
    ]);
    expect(items.every((d) => d.querySelector('summary > .step-dot'))).toBe(true);
    // A refused step says so to the user, whatever was kept for the model.
    expect(items.map((d) => d.querySelector('pre')?.textContent ?? null)).toEqual([
      null,
      'contenu',
      REFUSED_SHOWN,
    ]);
    expect(items[1].querySelector('pre')?.tabIndex).toBe(0);
  });
});
