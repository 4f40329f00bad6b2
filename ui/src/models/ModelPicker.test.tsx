import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
  deferred,
  installFakeBridge,
  type FakeBridge,
  type FakeChannel,
  untilCancelled,
} from '../bridge/fakeBridge';
import { MODEL_KEY } from '../models/chosenModel';
import { downloadCancelledText, ModelPicker } from './ModelPicker';
import { useModels } from './useModels';

let bridge: FakeBridge;
beforeEach(() => {
  localStorage.setItem(MODEL_KEY, 'qwen3:4b-instruct');
});
afterEach(() => bridge.uninstall());

/** The local engine, as the core describes it: it downloads models. */
const LOCAL = {
  address: 'http://localhost:11434',
  remote: false,
  can: { install: true, download: true, embeddings: true, pictures: true },
};

function Harness() {
  const models = useModels(LOCAL);
  return (
    <>
      <ModelPicker models={models} />
      <span data-testid="current">{models.current}</span>
    </>
  );
}

const chip = () => screen.getByRole('button', { name: /^Modèle\u202f: / });

describe('model picker', () => {
  it('lists installed models with their size and the recommended ones with an approximate size', async () => {
    bridge = installFakeBridge().reply('list_models', [
      { name: 'qwen3:4b-instruct', size: 2_497_000_000 },
      { name: 'mistral:latest', size: 4_100_000_000 },
    ]);
    render(<Harness />);
    await userEvent.click(chip());
    const menu = screen.getByRole('menu', { name: 'Modèles' });
    await waitFor(() => expect(within(menu).getAllByRole('menuitemradio')).toHaveLength(5));
    const items = within(menu)
      .getAllByRole('menuitemradio')
      .map((item) => item.textContent);
    expect(items).toStrictEqual([
      'qwen3:4b-instruct2,5\u00a0Go',
      'mistral:latest4,1\u00a0Go',
      'qwen2.5-coder:7bÉquilibré≈ 4,7\u00a0Go',
      'qwen2.5-coder:14bLe plus capable≈ 9\u00a0Go',
      'qwen3-vl:4bImages≈ 3,3\u00a0Go',
    ]);
    expect(
      within(menu)
        .getByRole('menuitemradio', { name: /^qwen3:4b-instruct/ })
        .getAttribute('aria-checked'),
    ).toBe('true');
    // Arrow keys move between the entries; the first has the focus on opening.
    expect(document.activeElement?.textContent).toBe(items[0]);
    await userEvent.keyboard('{ArrowDown}');
    expect(document.activeElement?.textContent).toBe(items[1]);
    await userEvent.keyboard('{Enter}');
    expect(screen.queryByRole('menu')).toBeNull();
    expect(screen.getByTestId('current').textContent).toBe('mistral:latest');
    expect(localStorage.getItem(MODEL_KEY)).toBe('mistral:latest');
    expect(bridge.names()).not.toContain('pull_model');
  });

  it('works from the keyboard as the kit menus do: the up arrow opens on the last entry, Escape gives the chip back', async () => {
    bridge = installFakeBridge().reply('list_models', [{ name: 'qwen3:4b-instruct', size: 2_497_000_000 }]);
    render(<Harness />);
    chip().focus();
    await userEvent.keyboard('{ArrowUp}');
    const entries = within(screen.getByRole('menu', { name: 'Modèles' })).getAllByRole('menuitemradio');
    expect(document.activeElement).toBe(entries.at(-1));
    await userEvent.keyboard('{Home}');
    expect(document.activeElement).toBe(entries[0]);
    await userEvent.keyboard('{End}');
    expect(document.activeElement).toBe(entries.at(-1));
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(chip());
    expect(screen.getByTestId('current').textContent).toBe('qwen3:4b-instruct');
  });

  it('asks before downloading a model, shows the download, then answers with it', async () => {
    const pull = deferred();
    let channel!: FakeChannel;
    let installed = [{ name: 'qwen3:4b-instruct', size: 2_497_000_000 }];
    bridge = installFakeBridge()
      .on('list_models', () => installed)
      .on('pull_model', (_, context) => {
        channel = context.channel('onProgress');
        return pull.promise;
      });
    render(<Harness />);
    await userEvent.click(chip());
    await userEvent.click(await screen.findByRole('menuitemradio', { name: /^qwen2.5-coder:7b/ }));
    const dialog = screen.getByRole('alertdialog', {
      name: 'Télécharger qwen2.5-coder:7b (≈ 4,7\u00a0Go)\u202f?',
    });
    await userEvent.click(within(dialog).getByRole('button', { name: 'Télécharger' }));

    await waitFor(() => expect(bridge.names()).toContain('pull_model'));
    expect(bridge.calls.find((c) => c.cmd === 'pull_model')!.args.model).toBe('qwen2.5-coder:7b');
    act(() =>
      channel.send({ status: 'pulling x', digest: 'x', total: 4_700_000_000, completed: 2_350_000_000 }),
    );
    const progress = screen.getByRole('status', { name: 'Téléchargement de qwen2.5-coder:7b' });
    expect(progress.textContent).toContain('50 %');
    expect(progress.textContent).toContain('2,4\u00a0Go sur 4,7\u00a0Go');
    expect(chip()).toHaveProperty('disabled', true);

    installed = [...installed, { name: 'qwen2.5-coder:7b', size: 4_700_000_000 }];
    await act(async () => pull.resolve(null));
    await waitFor(() => expect(screen.getByTestId('current').textContent).toBe('qwen2.5-coder:7b'));
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('downloads nothing when the question is declined', async () => {
    bridge = installFakeBridge().reply('list_models', []);
    render(<Harness />);
    await userEvent.click(chip());
    await userEvent.click(await screen.findByRole('menuitemradio', { name: /^qwen3-vl:4b/ }));
    await userEvent.click(screen.getByRole('button', { name: 'Annuler' }));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(bridge.names()).not.toContain('pull_model');
    expect(screen.getByTestId('current').textContent).toBe('qwen3:4b-instruct');
  });

  it('stops a download with Annuler: no model chosen, a calm note, focus back on the chip', async () => {
    bridge = installFakeBridge()
      .reply('list_models', [{ name: 'qwen3:4b-instruct', size: 2_497_000_000 }])
      .on('pull_model', (_, { channel, signal }) => {
        channel('onProgress').send({ status: 'pulling x', digest: 'x', total: 100, completed: 30 });
        return untilCancelled(signal);
      });
    render(<Harness />);
    await userEvent.click(chip());
    await userEvent.click(await screen.findByRole('menuitemradio', { name: /^qwen2.5-coder:7b/ }));
    await userEvent.click(screen.getByRole('button', { name: 'Télécharger' }));
    const progress = await screen.findByRole('status', { name: 'Téléchargement de qwen2.5-coder:7b' });
    await userEvent.click(within(progress).getByRole('button', { name: 'Annuler' }));

    expect(bridge.cancelled).toStrictEqual(['pull_model']);
    expect(await screen.findByText(downloadCancelledText('qwen2.5-coder:7b'))).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByTestId('current').textContent).toBe('qwen3:4b-instruct');
    expect(localStorage.getItem(MODEL_KEY)).toBe('qwen3:4b-instruct');
    expect(document.activeElement).toBe(chip());
  });
});
