import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred, installFakeBridge, type FakeBridge } from '../bridge/fakeBridge';
import type { CoreSettings } from '../bridge/commands';
import {
  engineStatus,
  travelsUnencrypted,
  UNENCRYPTED_WARNING,
  SWITCHED_NOTE,
  REPLY_IN_PROGRESS_NOTE,
  ENVIRONMENT_NOTE,
  MODELS_AFTER_SAVE_NOTE,
} from './engineAddress';
import { SettingsDialog } from './SettingsDialog';

const LOCAL: CoreSettings = {
  engine_kind: 'ollama',
  engine_address: '',
  openai_address: '',
  address_in_use: 'http://localhost:11434',
  remote: false,
  host: 'localhost',
  from_environment: false,
  reply_in_progress: false,
  notice: '',
  folders: {
    data: '/home/ana/.local/share/zumli-ai',
    engine: '/home/ana/.local/share/zumli-ai/ollama',
    models: '/home/ana/.ollama/models',
  },
  command_readable: [],
  command_network: 'web',
};

let bridge: FakeBridge;
afterEach(() => bridge?.uninstall());

describe('engine address wording', () => {
  it.each<[string, boolean]>([
    ['', false],
    ['192.168.1.20:11434', true],
    ['http://gpu.local', true],
    ['HTTPS://gpu.local', false],
    ['https://gpu.example.org/v1', false],
    ['127.0.0.1:11434', false],
    ['http://localhost:8000/v1', false],
    ['localhost', false],
    ['http://[::1]:11434', false],
    ['127.0.0.2:4000', false],
    ['http://10.0.0.5:8000/v1', true],
    ['gpu.localhost.example.org', true],
  ])('%s travels unencrypted: %s', (address, unencrypted) => {
    expect(travelsUnencrypted(address)).toBe(unencrypted);
  });

  const engine = (kind: string, remote: boolean, host: string, address: string) => ({
    server: kind === 'openai',
    remote,
    host,
    address_in_use: address,
  });
  it.each<[string, ReturnType<typeof engine> | null, string, 'encrypted' | 'plain' | null]>([
    ['not known yet', null, 'Sur cet ordinateur', null],
    [
      'this machine',
      engine('ollama', false, '127.0.0.1', 'http://127.0.0.1:11434'),
      'Sur cet ordinateur',
      null,
    ],
    [
      'another machine over http',
      engine('ollama', true, '192.168.1.20', 'http://192.168.1.20:11434'),
      'Moteur distant · 192.168.1.20 · non chiffré',
      'plain',
    ],
    [
      'another machine over https',
      engine('ollama', true, 'ollama.example.org', 'https://ollama.example.org'),
      'Moteur distant · ollama.example.org · chiffré',
      'encrypted',
    ],
    [
      'a server over https',
      engine('openai', true, 'gpu.example.org', 'https://gpu.example.org/v1'),
      'Serveur · gpu.example.org · chiffré',
      'encrypted',
    ],
    [
      'a server over http',
      engine('openai', true, '10.0.0.5', 'http://10.0.0.5:8000/v1'),
      'Serveur · 10.0.0.5 · non chiffré',
      'plain',
    ],
    [
      'a server on this machine',
      engine('openai', false, 'localhost', 'http://localhost:8000/v1'),
      'Serveur · localhost',
      null,
    ],
  ])('says where the conversation goes: %s', (_case, value, text, link) => {
    expect(engineStatus(value)).toEqual({ text, link });
  });
});

describe('settings panel', () => {
  it('tests another address, warns about plain HTTP, saves it and says it is in use', async () => {
    bridge = installFakeBridge()
      .reply('settings_get', LOCAL)
      .on('engine_test', (args) => {
        if (args.address === '192.168.1.20') return { models: 3 };
        throw new Error("Aucun moteur IA ne répond à l'adresse http://192.168.1.21:11434.");
      })
      .on('settings_set', (args) => ({
        ...LOCAL,
        engine_address: args.engineAddress,
        address_in_use: `http://${String(args.engineAddress)}:11434`,
      }));
    const onClose = vi.fn();
    const onSaved = vi.fn();
    render(<SettingsDialog onClose={onClose} onSaved={onSaved} />);
    const dialog = screen.getByRole('dialog', { name: 'Paramètres' });
    await waitFor(() => expect(within(dialog).getByText('/home/ana/.ollama/models')).toBeTruthy());
    expect(
      (within(dialog).getByRole('radio', { name: 'Sur cet ordinateur' }) as HTMLInputElement).checked,
    ).toBe(true);
    expect((within(dialog).getByRole('button', { name: 'Enregistrer' }) as HTMLButtonElement).disabled).toBe(
      true,
    );

    await userEvent.click(within(dialog).getByRole('radio', { name: 'Sur un autre ordinateur' }));
    await userEvent.type(
      within(dialog).getByRole('textbox', { name: 'Adresse du moteur IA' }),
      '192.168.1.21',
    );
    expect(within(dialog).getByText(UNENCRYPTED_WARNING)).toBeTruthy();
    await userEvent.click(within(dialog).getByRole('button', { name: 'Tester' }));
    expect(
      await within(dialog).findByText("Aucun moteur IA ne répond à l'adresse http://192.168.1.21:11434."),
    ).toBeTruthy();

    await userEvent.type(
      within(dialog).getByRole('textbox', { name: 'Adresse du moteur IA' }),
      '{Backspace}0',
    );
    await userEvent.click(within(dialog).getByRole('button', { name: 'Tester' }));
    expect(await within(dialog).findByText('Moteur joignable — 3 modèles')).toBeTruthy();
    await userEvent.click(within(dialog).getByRole('button', { name: 'Enregistrer' }));
    expect(await within(dialog).findByText(SWITCHED_NOTE, { normalizer: (text) => text })).toBeTruthy();
    expect(within(dialog).getByText('http://192.168.1.20:11434')).toBeTruthy();
    expect(onSaved).toHaveBeenCalledWith(expect.objectContaining({ engine_address: '192.168.1.20' }));
    expect(bridge.calls.find((c) => c.cmd === 'settings_set')!.args).toStrictEqual({
      engineAddress: '192.168.1.20',
    });

    await userEvent.keyboard('{Escape}');
    expect(onClose).toHaveBeenCalled();
  }, 20_000);

  it('opened to use another machine: that choice is made, its labelled address field has the focus', async () => {
    bridge = installFakeBridge().reply('settings_get', LOCAL);
    render(<SettingsDialog onClose={() => {}} startAt="remote" />);
    const dialog = screen.getByRole('dialog', { name: 'Paramètres' });
    const field = await within(dialog).findByLabelText('Adresse du moteur IA');
    expect(
      (within(dialog).getByRole('radio', { name: 'Sur un autre ordinateur' }) as HTMLInputElement).checked,
    ).toBe(true);
    // A visible label names the field, not only its placeholder.
    expect(within(dialog).getByText('Adresse du moteur IA').tagName).toBe('LABEL');
    await waitFor(() => expect(document.activeElement).toBe(field));
  });

  it('shows that « Enregistrer » works until the engine is switched', async () => {
    const answer = deferred();
    bridge = installFakeBridge()
      .reply('settings_get', LOCAL)
      .on('settings_set', () => answer.promise);
    render(<SettingsDialog onClose={() => {}} startAt="remote" />);
    const dialog = screen.getByRole('dialog', { name: 'Paramètres' });
    await userEvent.type(await within(dialog).findByLabelText('Adresse du moteur IA'), '192.168.1.20');
    await userEvent.click(within(dialog).getByRole('button', { name: 'Enregistrer' }));
    const busy = within(dialog).getByRole('button', { name: 'Enregistrement…' }) as HTMLButtonElement;
    expect(busy.getAttribute('aria-busy')).toBe('true');
    expect(busy.disabled).toBe(true);
    expect(busy.querySelector('.spinner')).not.toBeNull();
    await act(async () => answer.resolve({ ...LOCAL, engine_address: '192.168.1.20' }));
    const done = await within(dialog).findByRole('button', { name: 'Enregistrer' });
    expect(done.getAttribute('aria-busy')).toBe('false');
  });

  it("opens each folder, keeps the focus inside and shows the core's failure", async () => {
    bridge = installFakeBridge()
      .reply('settings_get', LOCAL)
      .on('open_folder', (args) => {
        if (args.which === 'models')
          throw new Error("Ce dossier n'existe pas encore : /home/ana/.ollama/models");
        return null;
      });
    render(<SettingsDialog onClose={() => {}} theme={{ dark: false, toggle: () => {} }} />);
    const dialog = screen.getByRole('dialog', { name: 'Paramètres' });
    await waitFor(() => expect(within(dialog).getByText('/home/ana/.ollama/models')).toBeTruthy());
    await userEvent.click(
      within(dialog).getByRole('button', { name: 'Ouvrir le dossier\u202f: Données de ZUMLI AI' }),
    );
    await userEvent.click(within(dialog).getByRole('button', { name: 'Ouvrir le dossier\u202f: Modèles' }));
    expect((await within(dialog).findByRole('alert')).textContent).toBe(
      "Ce dossier n'existe pas encore : /home/ana/.ollama/models",
    );
    expect(bridge.calls.filter((c) => c.cmd === 'open_folder').map((c) => c.args.which)).toStrictEqual([
      'data',
      'models',
    ]);

    // Tab from the last control comes back to the first one.
    within(dialog).getByRole('button', { name: 'Ouvrir le dossier\u202f: Modèles' }).focus();
    await userEvent.tab();
    expect(document.activeElement).toBe(within(dialog).getByRole('button', { name: 'Fermer' }));
  });

  it('locks the address when the environment sets it', async () => {
    bridge = installFakeBridge().reply('settings_get', { ...LOCAL, from_environment: true, notice: 'Avis.' });
    render(<SettingsDialog onClose={() => {}} />);
    expect(await screen.findByText(ENVIRONMENT_NOTE, { normalizer: (text) => text })).toBeTruthy();
    expect(screen.getByText('Avis.')).toBeTruthy();
    expect(screen.getByText(/Défini par la variable OLLAMA_HOST/)).toBeTruthy();
    expect(screen.getByRole('radio', { name: 'Sur un autre ordinateur' }).matches(':disabled')).toBe(true);
  });

  it('saves the folders commands may read and their network, one path a line', async () => {
    bridge = installFakeBridge();
    bridge.reply('settings_get', LOCAL);
    bridge.on('command_settings_set', (args) => ({
      ...LOCAL,
      command_readable: (args as { readable: string[] }).readable,
      command_network: (args as { network: 'web' | 'off' }).network,
    }));
    const user = userEvent.setup();
    render(<SettingsDialog onClose={() => {}} />);
    const folders = await screen.findByLabelText('Dossiers lisibles par les commandes');
    await user.type(folders, '/srv/modeles{Enter}  /opt/sdk  {Enter}');
    await user.click(screen.getByRole('radio', { name: 'Coupé' }));
    await user.click(screen.getByRole('button', { name: 'Enregistrer les règles des commandes' }));
    expect(bridge.calls.find((c) => c.cmd === 'command_settings_set')?.args).toEqual({
      readable: ['/srv/modeles', '/opt/sdk'],
      network: 'off',
    });
    expect((await screen.findByRole('status')).textContent).toContain('s’applique à la prochaine commande');
  }, 20_000);

  it('says that a reply in progress ends on the engine used before', async () => {
    bridge = installFakeBridge()
      .reply('settings_get', LOCAL)
      .on('settings_set', (args) => ({
        ...LOCAL,
        engine_address: args.engineAddress,
        reply_in_progress: true,
      }));
    render(<SettingsDialog onClose={() => {}} />);
    const dialog = screen.getByRole('dialog', { name: 'Paramètres' });
    await waitFor(() => expect(within(dialog).getByText(/Adresse par défaut/)).toBeTruthy());
    await userEvent.click(within(dialog).getByRole('radio', { name: 'Sur un autre ordinateur' }));
    await userEvent.type(within(dialog).getByRole('textbox', { name: 'Adresse du moteur IA' }), 'gpu.local');
    await userEvent.click(within(dialog).getByRole('button', { name: 'Enregistrer' }));
    expect(
      await within(dialog).findByText(REPLY_IN_PROGRESS_NOTE, { normalizer: (text) => text }),
    ).toBeTruthy();
  });

  it('switches to an OpenAI-compatible server: tests it with the key typed, hands the key to the core and saves', async () => {
    const SERVER = 'https://gpu.example.org/v1';
    bridge = installFakeBridge()
      .reply('settings_get', LOCAL)
      .reply('engine_key_status', { saved: false, keyring: false })
      .on('engine_test', (args) => {
        if (args.key === 'sk-bon') return { models: 2, names: ['llama-70b', 'qwen-72b'] };
        throw new Error('Clé d’accès refusée par le serveur.\n\nDétails :\nInvalid API key provided');
      })
      .reply('engine_key_set', { saved: true, keyring: false })
      .on('settings_set', (args) => ({
        ...LOCAL,
        engine_kind: args.engineKind,
        openai_address: args.openaiAddress,
        address_in_use: SERVER,
        remote: true,
        host: 'gpu.example.org',
      }));
    const onSaved = vi.fn();
    const user = userEvent.setup();
    render(<SettingsDialog onClose={() => {}} onSaved={onSaved} />);
    const dialog = screen.getByRole('dialog', { name: 'Paramètres' });
    await user.click(await within(dialog).findByRole('radio', { name: 'Serveur compatible OpenAI' }));
    // No keyring on this desktop: the panel says the key will be asked again.
    expect(await within(dialog).findByText(/Aucun trousseau disponible/)).toBeTruthy();
    expect(within(dialog).queryByRole('radio', { name: 'Sur un autre ordinateur' })).toBeNull();

    await user.type(within(dialog).getByLabelText('Adresse du serveur'), SERVER);
    const key = within(dialog).getByLabelText('Clé d’accès') as HTMLInputElement;
    expect(key.type).toBe('password');
    await user.type(key, 'sk-faux');
    await user.click(within(dialog).getByRole('button', { name: 'Tester' }));
    // The server's own words stay under « Détails », out of the announced sentence.
    expect((await within(dialog).findByRole('status')).textContent).toBe(
      'Clé d’accès refusée par le serveur.',
    );
    expect(within(dialog).getByText('Détails').closest('details')?.textContent).toContain(
      'Invalid API key provided',
    );

    await user.clear(key);
    await user.type(key, 'sk-bon');
    await user.click(within(dialog).getByRole('button', { name: 'Tester' }));
    await waitFor(() =>
      expect(within(dialog).getByRole('status').textContent).toBe(
        'Serveur joignable — 2 modèles\u202f: llama-70b, qwen-72b',
      ),
    );
    expect(bridge.calls.filter((c) => c.cmd === 'engine_test').at(-1)?.args).toEqual({
      address: SERVER,
      kind: 'openai',
      key: 'sk-bon',
    });

    await user.click(within(dialog).getByRole('button', { name: 'Enregistrer' }));
    await waitFor(() => expect(onSaved).toHaveBeenCalled());
    const names = bridge.calls.map((c) => c.cmd);
    expect(names.indexOf('engine_key_set')).toBeLessThan(names.indexOf('settings_set'));
    // The key is kept for the address it was typed for, and goes nowhere else.
    expect(bridge.calls.find((c) => c.cmd === 'engine_key_set')?.args).toEqual({
      key: 'sk-bon',
      address: SERVER,
    });
    expect(bridge.calls.find((c) => c.cmd === 'settings_set')?.args).toEqual({
      engineAddress: '',
      engineKind: 'openai',
      openaiAddress: SERVER,
    });
    // The page keeps no copy of the key once the core has it.
    expect(key.value).toBe('');
    expect(JSON.stringify({ ...localStorage })).not.toContain('sk-bon');
    expect(
      within(dialog).getByText('Une clé d’accès est gardée jusqu’à la fermeture de ZUMLI AI.'),
    ).toBeTruthy();
  }, 20_000);

  it('keeps the model list of the engine in use until another engine is saved', async () => {
    bridge = installFakeBridge()
      .reply('settings_get', LOCAL)
      .reply('engine_key_status', { saved: false, keyring: true });
    const choose = vi.fn();
    const user = userEvent.setup();
    render(
      <SettingsDialog
        onClose={() => {}}
        model={{ current: 'qwen3:4b', installed: [{ name: 'qwen3:4b', size: 1, vision: false }], choose }}
      />,
    );
    const dialog = screen.getByRole('dialog', { name: 'Paramètres' });
    const select = (await within(dialog).findByRole('combobox', { name: 'Modèle' })) as HTMLSelectElement;
    await waitFor(() => expect(within(dialog).getByText('/home/ana/.ollama/models')).toBeTruthy());
    expect(select.disabled).toBe(false);

    await user.click(within(dialog).getByRole('radio', { name: 'Serveur compatible OpenAI' }));
    expect(select.disabled).toBe(true);
    expect(select.getAttribute('aria-describedby')).toBeTruthy();
    expect(document.getElementById(select.getAttribute('aria-describedby')!)?.textContent).toBe(
      MODELS_AFTER_SAVE_NOTE,
    );

    await user.click(within(dialog).getByRole('radio', { name: 'Ollama (cet ordinateur ou un autre)' }));
    expect(select.disabled).toBe(false);
  });
});
