import { act, cleanup as cleanupPanel, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ConversationRecord } from '../store/records';
import { HistoryPanel, RESULTS_SHOWN } from './HistoryPanel';

const NOW = new Date(2026, 9, 15, 12, 0).getTime();
const DAY = 86_400_000;

function conv(id: string, title: string, daysAgo: number, ...contents: string[]): ConversationRecord {
  return {
    id,
    title,
    updated: NOW - daysAgo * DAY,
    msgs: contents.map((content, i) => ({ role: i % 2 === 0 ? 'user' : 'assistant', content })),
  };
}

const HISTORY = [
  conv('a', 'Budget', 0, 'Prépare la facture d’octobre', 'Voici la Facturé.'),
  conv('b', 'Crêpes', 1, 'Une recette ?', 'Farine, œufs.'),
  conv('c', 'Voyage', 3, 'Un train pour Lyon'),
  conv('d', 'Impôts', 40, 'Déclaration'),
];

function renderPanel(overrides: Partial<Parameters<typeof HistoryPanel>[0]> = {}) {
  const props = {
    history: HISTORY,
    loaded: true,
    currentId: 'a',
    onSelect: vi.fn(),
    onDelete: vi.fn(),
    onRename: vi.fn(),
    onReveal: vi.fn(),
    ...overrides,
  };
  render(<HistoryPanel {...props} />);
  return props;
}

const field = () => screen.getByRole('searchbox', { name: 'Rechercher dans les conversations' });
const rowTitles = () => [...document.querySelectorAll('.conv-name')].map((e) => e.textContent);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(NOW);
});
afterEach(() => vi.useRealTimers());

describe('HistoryPanel', () => {
  it('puts each conversation under its date heading, newest first', () => {
    renderPanel();
    const groups = [...document.querySelectorAll<HTMLElement>('.conv-group')];
    expect(
      groups.map((g) => [
        g.querySelector('.conv-group-label')?.textContent,
        within(g)
          .getAllByRole('button', { name: /^[^RS]/ })
          .map((b) => b.textContent),
      ]),
    ).toEqual([
      ["Aujourd'hui", ['Budget']],
      ['Hier', ['Crêpes']],
      ['7 derniers jours', ['Voyage']],
      ['septembre 2026', ['Impôts']],
    ]);
  });

  it('filters as the user types, accents and case aside, and highlights the words found', async () => {
    const props = renderPanel();
    const user = userEvent.setup({ advanceTimers: () => {} });
    expect(field().getAttribute('aria-controls')).toBe(screen.getByRole('list').id);
    await user.type(field(), 'FACTURE');
    expect(rowTitles()).toEqual(['Budget']);
    expect([...document.querySelectorAll('.conv-excerpt mark')].map((m) => m.textContent)).toEqual([
      'facture',
    ]);
    expect(screen.getByRole('status').textContent).toBe('1 conversation trouvée');
    await user.click(screen.getByRole('button', { name: /Budget/ }));
    expect(props.onSelect).toHaveBeenCalledWith('a', 0);

    await user.clear(field());
    await user.type(field(), 'oeufs farine');
    expect(rowTitles()).toEqual(['Crêpes']);
    await user.type(field(), ' zzz');
    expect(screen.getByText(/Aucune conversation ne correspond/)).toBeTruthy();

    await user.keyboard('{Escape}');
    expect(field()).toHaveProperty('value', '');
    expect(rowTitles()).toEqual(['Budget', 'Crêpes', 'Voyage', 'Impôts']);
  });

  it('is a list only while it has rows: an empty history or search shows its message outside any list', async () => {
    renderPanel({ history: [], currentId: null });
    expect(screen.getByText('Aucune conversation.')).toBeTruthy();
    expect(screen.queryByRole('list')).toBeNull();
    cleanupPanel();
    renderPanel();
    expect(screen.getAllByRole('listitem')).toHaveLength(HISTORY.length);
    fireEvent.change(field(), { target: { value: 'introuvable' } });
    await screen.findByText(/Aucune conversation ne correspond/);
    expect(screen.queryByRole('list')).toBeNull();
  });

  it('draws at most a set number of results and counts the others', () => {
    const many = Array.from({ length: RESULTS_SHOWN + 7 }, (_, i) => conv(`m${i}`, `Note ${i}`, i));
    renderPanel({ history: many });
    fireEvent.change(field(), { target: { value: 'note' } });
    expect(rowTitles()).toHaveLength(RESULTS_SHOWN);
    expect(screen.getByText(/7 autres conversations correspondent/)).toBeTruthy();
  });

  it('focuses the field with Ctrl+F, showing the sidebar first', () => {
    const props = renderPanel();
    act(() => {
      fireEvent.keyDown(window, { key: 'f', ctrlKey: true });
    });
    expect(props.onReveal).toHaveBeenCalled();
    expect(document.activeElement).toBe(field());
  });
});

describe('the list by keyboard', () => {
  it('is one Tab stop, walked with the arrows, announced with its positions; Enter opens, Delete asks', async () => {
    const props = renderPanel({ currentId: 'b' });
    const user = userEvent.setup();
    const titles = () => [...document.querySelectorAll<HTMLElement>('.conv-title')];
    const stops = () => [
      ...document.querySelectorAll('.conv-list [tabindex="0"], .conv-list button:not([tabindex])'),
    ];
    expect(stops()).toEqual([screen.getByRole('button', { name: 'Crêpes' })]);
    const items = screen.getAllByRole('listitem');
    expect(items.map((i) => `${i.getAttribute('aria-posinset')}/${i.getAttribute('aria-setsize')}`)).toEqual([
      '1/4',
      '2/4',
      '3/4',
      '4/4',
    ]);
    expect(screen.getByRole('button', { name: 'Crêpes' }).getAttribute('aria-describedby')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Crêpes', description: 'Hier' })).toBeTruthy();

    titles()[1].focus();
    await user.keyboard('{ArrowDown}');
    expect(document.activeElement).toBe(titles()[2]);
    expect(stops()).toEqual([titles()[2]]);
    await user.keyboard('{ArrowDown}{ArrowDown}');
    expect(document.activeElement).toBe(titles()[3]);
    await user.keyboard('{Home}');
    expect(document.activeElement).toBe(titles()[0]);
    await user.keyboard('{ArrowUp}{End}{ArrowUp}');
    expect(document.activeElement).toBe(titles()[2]);
    await user.keyboard('{Enter}');
    expect(props.onSelect).toHaveBeenCalledWith('c', undefined);
    await user.keyboard('{Delete}');
    expect(props.onDelete).toHaveBeenCalledWith(HISTORY[2]);
  });
});

describe('renaming a row', () => {
  const titleButton = () => screen.getByRole('button', { name: 'Budget' });

  it.each([
    ['Enter keeps the typed title', '{Control>}a{/Control}Facture octobre{Enter}', 'Facture octobre'],
    ['Escape cancels', '{Control>}a{/Control}Autre{Escape}', null],
    ['an empty title keeps the previous one', '{Control>}a{/Control}{Backspace}{Enter}', null],
  ])('%s', async (_, keys, renamed) => {
    const props = renderPanel();
    const user = userEvent.setup();
    titleButton().focus();
    await user.keyboard('{F2}');
    const input = screen.getByRole('textbox', { name: 'Nouveau titre de la conversation' });
    expect(document.activeElement).toBe(input);
    await user.keyboard(keys);
    if (renamed === null) expect(props.onRename).not.toHaveBeenCalled();
    else expect(props.onRename).toHaveBeenCalledWith('a', renamed);
    expect(screen.queryByRole('textbox', { name: 'Nouveau titre de la conversation' })).toBeNull();
  });

  it('opens the field on a double-click of the title and keeps the text when the field is left', async () => {
    const props = renderPanel();
    const user = userEvent.setup();
    await user.dblClick(titleButton());
    const input = screen.getByRole('textbox', { name: 'Nouveau titre de la conversation' });
    await user.clear(input);
    await user.type(input, '  Comptes  ');
    fireEvent.blur(input);
    expect(props.onRename).toHaveBeenCalledWith('a', 'Comptes');
  });
});
