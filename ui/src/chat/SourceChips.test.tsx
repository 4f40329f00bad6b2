import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { createRef } from 'react';
import { describe, expect, it } from 'vitest';
import type { MessageRecord } from '../store/records';
import { markWords } from './SourceChips';
import { Thread } from './Thread';

describe('markWords', () => {
  it.each([
    ['accents and case do not matter', 'Le DÉPÔT est rendu.', 'depot ?', ['DÉPÔT']],
    [
      'a reference is marked piece by piece',
      'Réf. FAC-2024-0042 payée',
      'la facture FAC-2024-0042',
      ['FAC', '2024', '0042'],
    ],
    ['stop words are not marked', 'le total de la facture', 'le total', ['total']],
    ['nothing to look for marks nothing', 'texte', '?', []],
  ])('%s', (_name, text, question, marked) => {
    const pieces = markWords(text, question);
    expect(pieces.map((p) => p.text).join('')).toBe(text);
    expect(pieces.filter((p) => p.marked).map((p) => p.text)).toStrictEqual(marked);
  });
});

describe('source chips', () => {
  const source = {
    doc: 'Facture-mars.pdf',
    page: 3,
    where: 'p.\u00a03',
    heading: 'Totaux',
    text: 'Total dû : 1 250 euros.',
  };
  const msgs: MessageRecord[] = [
    {
      role: 'user',
      content: 'Quel est le total ?',
      sources: [source, { ...source, page: 4, where: 'p.\u00a04' }],
    },
    { role: 'assistant', content: '1 250 euros.' },
  ];

  it('shows one chip per passage under the reply; a chip opens the passage, Escape gives focus back', async () => {
    const user = userEvent.setup();
    render(<Thread msgs={msgs} busy={false} onRegenerate={() => {}} endRef={createRef()} />);
    const chips = screen.getAllByRole('button', { name: /^Voir le passage/ });
    expect(chips.map((c) => c.textContent)).toStrictEqual([
      'Facture-mars.pdf · p.\u00a03',
      'Facture-mars.pdf · p.\u00a04',
    ]);
    await user.click(chips[0]);
    const dialog = screen.getByRole('dialog', { name: 'Facture-mars.pdf · p.\u00a03' });
    expect([...dialog.querySelectorAll('mark')].map((m) => m.textContent)).toStrictEqual(['Total']);
    expect(dialog.textContent).toContain('Totaux');
    expect(document.activeElement?.textContent).toBe('Fermer');
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(chips[0]);
  });

  it('shows no chips while the reply is produced', () => {
    render(<Thread msgs={msgs} busy onRegenerate={() => {}} endRef={createRef()} />);
    expect(screen.queryByRole('group', { name: 'Sources de la réponse' })).toBeNull();
  });
});
