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
    // A refused step is drawn as a failure: open, with its icon and its word shown to everyone.
    expect(items.map((d) => d.open)).toEqual([false, false, true]);
    expect(items.map((d) => d.querySelector('summary')?.textContent)).toEqual([
      '$ npm test, en cours',
      'Lire a.txt, réussi',
      'RefuséSupprimer b',
    ]);
    expect(items.map((d) => d.querySelector('summary')?.title)).toEqual([
      '$ npm test',
      'Lire a.txt',
      'Supprimer b',
    ]);
    expect(items.map((d) => d.querySelector('summary > .step-dot') !== null)).toEqual([true, true, false]);
    // A refused step says so to the user, whatever was kept for the model.
    expect(items.map((d) => d.querySelector('pre')?.textContent ?? null)).toEqual([
      null,
      'contenu',
      REFUSED_SHOWN,
    ]);
    expect(items[1].querySelector('pre')?.tabIndex).toBe(0);
  });

  it('draws a failed step apart from a success: open, its own icon and word, still its output', () => {
    const steps: StepRecord[] = [
      {
        id: '1',
        name: 'run_command',
        args: { command: 'outil' },
        status: 'err',
        out: 'code de sortie : 127',
      },
      { id: '2', name: 'run_command', args: { command: 'ls' }, status: 'ok', out: 'code de sortie : 0' },
    ];
    const { container, rerender } = render(<StepsList steps={steps} />);
    const [failed, done] = [...container.querySelectorAll('.steps > details')] as HTMLDetailsElement[];
    expect([failed.open, done.open]).toEqual([true, false]);
    expect(failed.querySelector('.step-failed')?.textContent).toBe('Échec');
    expect(failed.querySelector('.step-failed svg')).not.toBeNull();
    expect(failed.querySelector('.step-dot')).toBeNull();
    expect(done.querySelector('.step-failed')).toBeNull();
    expect(failed.querySelector('pre')?.textContent).toBe('code de sortie : 127');
    // A step that fails while shown opens then.
    rerender(<StepsList steps={[{ ...steps[1], status: 'run' }]} />);
    const running = container.querySelector('details') as HTMLDetailsElement;
    expect(running.open).toBe(false);
    rerender(<StepsList steps={[{ ...steps[1], status: 'err', out: 'code de sortie : 2' }]} />);
    expect((container.querySelector('details') as HTMLDetailsElement).open).toBe(true);
  });
});
