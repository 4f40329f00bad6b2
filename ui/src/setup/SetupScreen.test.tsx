import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { StrictMode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  deferred,
  installFakeBridge,
  type FakeBridge,
  type FakeChannel,
  untilCancelled,
} from '../bridge/fakeBridge';
import {
  CANCELLED_TEXT,
  FAILED_HEADING,
  failureContext,
  RETRYING,
  SetupScreen,
  USE_OTHER_ENGINE,
} from './SetupScreen';
import {
  modelFallbackNotice,
  REMOTE_DOWNLOAD_DECLINED,
  REMOTE_DOWNLOAD_DECLINED_HINT,
  remoteDownloadQuestion,
  remoteModelNotice,
  REMOTE_SILENT_HINT,
  STATUS_DOWNLOADING,
  STATUS_INSTALLING,
  STATUS_INSTALLING_NOW,
  STATUS_PREPARING,
  STATUS_REPAIRING,
  STATUS_STARTING,
} from './startSequence';
import { MODEL_KEY } from '../models/chosenModel';

const READY = { engine: 'ok', ollama_up: true, model_ready: true };

let bridge: FakeBridge;
afterEach(() => bridge?.uninstall());

function show() {
  const onReady = vi.fn();
  const view = render(
    <StrictMode>
      <SetupScreen onReady={onReady} />
    </StrictMode>,
  );
  const fill = () => (view.container.querySelector('.bar > div') as HTMLElement).style.width;
  const note = () => view.container.querySelector('.auth-note')?.textContent ?? null;
  const status = () => view.container.querySelector('.auth-sub')!.textContent;
  return { onReady, fill, note, status };
}

/** setup_status answers in turn with the given results. */
function statuses(...results: object[]) {
  let call = 0;
  return () => results[Math.min(call++, results.length - 1)];
}

describe('start sequence', () => {
  it('on a prepared machine calls hw_info, setup_status, setup_status and stores the tag', async () => {
    bridge = installFakeBridge()
      .reply('hw_info', { ram_gb: 32, model: 'qwen2.5-coder:14b' })
      .reply('setup_status', READY);
    const { onReady } = show();
    await waitFor(() => expect(onReady).toHaveBeenCalledTimes(1));
    expect(bridge.calls).toEqual([
      { cmd: 'hw_info', args: {} },
      { cmd: 'setup_status', args: { model: 'qwen2.5-coder:14b' } },
      { cmd: 'setup_status', args: { model: 'qwen2.5-coder:14b' } },
    ]);
    expect(localStorage.getItem(MODEL_KEY)).toBe('qwen2.5-coder:14b');
  });

  it('prepares the stored tag but still asks hw_info', async () => {
    localStorage.setItem(MODEL_KEY, 'llama3.2:3b');
    bridge = installFakeBridge()
      .reply('hw_info', { ram_gb: 64, model: 'qwen2.5-coder:32b' })
      .reply('setup_status', READY);
    const { onReady } = show();
    await waitFor(() => expect(onReady).toHaveBeenCalled());
    expect(bridge.names()[0]).toBe('hw_info');
    expect(bridge.calls.slice(1).map((call) => call.args.model)).toEqual(['llama3.2:3b', 'llama3.2:3b']);
  });

  it('shows the preparing text and a 4 % bar while waiting', async () => {
    const hw = deferred();
    bridge = installFakeBridge().on('hw_info', () => hw.promise);
    const { fill, note, status } = show();
    await waitFor(() => expect(bridge.names()).toEqual(['hw_info']));
    expect(status()).toBe(STATUS_PREPARING);
    expect(fill()).toBe('4%');
    expect(note()).toBeNull();
    expect(screen.queryByRole('button')).toBeNull();
  });

  it.each([
    ['broken', STATUS_REPAIRING],
    ['missing', STATUS_INSTALLING],
    ['unheard-of', STATUS_INSTALLING],
  ])(
    'engine %s: installs with progress, then starts the engine and downloads the model',
    async (engine, text) => {
      const install = deferred();
      const pull = deferred();
      let installChannel!: FakeChannel;
      let pullChannel!: FakeChannel;
      bridge = installFakeBridge()
        .reply('hw_info', { ram_gb: 8, model: 'qwen2.5-coder:3b' })
        .on(
          'setup_status',
          statuses(
            { engine, ollama_up: false, model_ready: false },
            // Newer result after the installer; its engine field is not examined again.
            { engine: 'missing', ollama_up: false, model_ready: false },
            { engine: 'ok', ollama_up: true, model_ready: false },
          ),
        )
        .on('install_engine', (_args, context) => {
          installChannel = context.channel('onProgress');
          return install.promise;
        })
        .reply('start_ollama', null)
        .on('pull_model', (_args, context) => {
          pullChannel = context.channel('onProgress');
          return pull.promise;
        });
      const { onReady, fill, note, status } = show();

      await waitFor(() => expect(bridge.names()).toContain('install_engine'));
      expect(status()).toBe(text);
      expect(fill()).toBe('0%');
      expect(note()).toBe('0 %');

      act(() => installChannel.send({ total: 200, completed: 51 }));
      expect(fill()).toBe('26%');
      expect(note()).toBe('26 %');
      act(() => {
        // Messages without a size say nothing of the download.
        installChannel.send({ total: 0, completed: 10 });
        installChannel.send({ completed: 10 });
      });
      expect(note()).toBe('26 %');
      act(() => installChannel.send({ status: 'installing' }));
      expect(status()).toBe(STATUS_INSTALLING_NOW);
      expect(fill()).toBe('4%');
      expect(note()).toBeNull();

      await act(async () => install.resolve(null));
      await waitFor(() => expect(bridge.names()).toContain('pull_model'));
      expect(status()).toBe(STATUS_DOWNLOADING);
      act(() => pullChannel.send({ total: 4, completed: 3 }));
      expect(note()).toBe('75 %');
      expect(onReady).not.toHaveBeenCalled();

      await act(async () => pull.resolve(null));
      await waitFor(() => expect(onReady).toHaveBeenCalledTimes(1));
      expect(bridge.names()).toEqual([
        'hw_info',
        'setup_status',
        'install_engine',
        'setup_status',
        'start_ollama',
        'setup_status',
        'pull_model',
      ]);
      expect(localStorage.getItem(MODEL_KEY)).toBe('qwen2.5-coder:3b');
    },
  );

  it('shows the start text while the engine starts', async () => {
    const start = deferred();
    bridge = installFakeBridge()
      .reply('hw_info', { ram_gb: 8, model: 'm' })
      .reply('setup_status', { engine: 'ok', ollama_up: false, model_ready: true })
      .on('start_ollama', () => start.promise);
    const { onReady, status } = show();
    await waitFor(() => expect(status()).toBe(STATUS_STARTING));
    await act(async () => start.resolve(null));
    await waitFor(() => expect(onReady).toHaveBeenCalled());
  });

  it('turns a download failure into an error state, and "Réessayer" shows that it tries again', async () => {
    let attempt = 0;
    const second = deferred();
    bridge = installFakeBridge()
      .on('hw_info', () => (attempt > 0 ? second.promise : { ram_gb: 16, model: 'qwen2.5-coder:7b' }))
      .on('setup_status', () => ({
        engine: 'ok',
        ollama_up: true,
        model_ready: attempt > 1,
        address: 'http://127.0.0.1:11434',
      }))
      .on('pull_model', (_args, context) => {
        attempt += 1;
        context.channel('onProgress').send({ total: 100, completed: 37 });
        throw new Error('Le téléchargement du modèle a échoué : connexion interrompue.');
      });
    const { onReady, status } = show();

    const error = await screen.findByRole('alert');
    expect(error.textContent).toBe('Le téléchargement du modèle a échoué : connexion interrompue.');
    // No running header and no bar once it failed; "Détails" adds the step and the engine, not the sentence.
    expect(status()).toBe(FAILED_HEADING);
    expect(screen.queryByRole('progressbar')).toBeNull();
    expect(document.querySelector('.error-details pre')!.textContent).toBe(
      'Étape\u202f: Téléchargement de votre assistant (une seule fois)\nMoteur IA\u202f: http://127.0.0.1:11434',
    );
    expect(screen.getByRole('button', { name: USE_OTHER_ENGINE })).toBeTruthy();
    expect(localStorage.getItem(MODEL_KEY)).toBeNull();

    await userEvent.click(screen.getByRole('button', { name: 'Réessayer' }));
    expect(status()).toBe(RETRYING);
    expect(screen.queryByRole('alert')).toBeNull();
    attempt = 2;
    second.resolve({ ram_gb: 16, model: 'qwen2.5-coder:7b' });
    await waitFor(() => expect(onReady).toHaveBeenCalledTimes(1));
    expect(bridge.names()).toEqual([
      'hw_info',
      'setup_status',
      'setup_status',
      'pull_model',
      'hw_info',
      'setup_status',
      'setup_status',
    ]);
  });

  it('carries the start on with an engine saved from "Utiliser un moteur sur un autre ordinateur…"', async () => {
    let saved = '';
    const settings = (address: string) => ({
      engine_kind: 'ollama',
      openai_address: '',
      engine_address: address,
      address_in_use: address === '' ? 'http://127.0.0.1:11434' : `http://${address}:11434`,
      remote: address !== '',
      host: address || '127.0.0.1',
      from_environment: false,
      restart_needed: false,
      notice: '',
      folders: { data: '/d', engine: '/d/ollama', models: null },
      command_readable: [],
      command_network: 'web',
    });
    bridge = installFakeBridge()
      .reply('hw_info', { ram_gb: 8, model: 'm' })
      .on('setup_status', () =>
        saved === ''
          ? { engine: 'missing', ollama_up: false, model_ready: false, remote: false }
          : { engine: 'ok', ollama_up: true, model_ready: true, remote: true },
      )
      .fail('install_engine', 'Téléchargement du moteur IA impossible (404 Not Found).')
      .on('settings_get', () => settings(saved))
      .on('settings_set', (args) => {
        saved = String(args.engineAddress);
        return settings(saved);
      });
    const { onReady, status } = show();
    expect((await screen.findByRole('alert')).textContent).toBe(
      'Téléchargement du moteur IA impossible (404 Not Found).',
    );
    expect(status()).toBe(FAILED_HEADING);
    await userEvent.click(screen.getByRole('button', { name: USE_OTHER_ENGINE }));
    const dialog = await screen.findByRole('dialog', { name: 'Paramètres' });
    // It opens on the other machine's choice, its address field ready to type in.
    const field = await within(dialog).findByLabelText('Adresse du moteur IA');
    expect(
      (within(dialog).getByRole('radio', { name: 'Sur un autre ordinateur' }) as HTMLInputElement).checked,
    ).toBe(true);
    await waitFor(() => expect(document.activeElement).toBe(field));
    await userEvent.keyboard('192.168.1.20');
    await userEvent.click(within(dialog).getByRole('button', { name: 'Enregistrer' }));
    await waitFor(() => expect(onReady).toHaveBeenCalledTimes(1));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(bridge.names().filter((name) => name === 'hw_info')).toHaveLength(2);
  });

  it.each(['hw_info', 'setup_status', 'install_engine', 'start_ollama'])(
    'stops at a failed %s and shows its text unchanged',
    async (failing) => {
      bridge = installFakeBridge()
        .reply('hw_info', { ram_gb: 8, model: 'm' })
        .reply('setup_status', { engine: 'missing', ollama_up: false, model_ready: false })
        .reply('install_engine', null)
        .reply('start_ollama', null)
        .reply('pull_model', null)
        .fail(failing, `échec de ${failing}`);
      const { onReady } = show();
      expect((await screen.findByRole('alert')).textContent).toBe(`échec de ${failing}`);
      expect(screen.getByRole('button', { name: 'Réessayer' })).toBeTruthy();
      const called = bridge.names();
      expect(called[called.length - 1]).toBe(failing);
      expect(called).not.toContain('pull_model');
      expect(onReady).not.toHaveBeenCalled();
      expect(localStorage.getItem(MODEL_KEY)).toBeNull();
    },
  );

  it('cancels the model download with "Annuler" and resumes it with "Réessayer"', async () => {
    let pulls = 0;
    bridge = installFakeBridge()
      .reply('hw_info', { ram_gb: 16, model: 'qwen2.5-coder:7b' })
      .on('setup_status', () => ({ engine: 'ok', ollama_up: true, model_ready: false }))
      .on('pull_model', (_args, { channel, signal }) => {
        pulls += 1;
        channel('onProgress').send({ total: 100, completed: pulls === 1 ? 12 : 100 });
        if (pulls > 1) return null;
        return untilCancelled(signal);
      });
    const { onReady, note } = show();
    await userEvent.click(await screen.findByRole('button', { name: 'Annuler' }));
    expect((await screen.findByRole('alert')).textContent).toBe(CANCELLED_TEXT);
    expect(bridge.cancelled).toEqual(['pull_model']);
    expect(note()).toBeNull();
    expect(screen.queryByRole('progressbar')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Annuler' })).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'Réessayer' }));
    await waitFor(() => expect(onReady).toHaveBeenCalledTimes(1));
    expect(pulls).toBe(2);
  });
});

describe('the details of a failure', () => {
  it.each<[string, string, string | null]>([
    ['', '', null],
    ['Préparation de votre assistant…', '', 'Étape\u202f: Préparation de votre assistant'],
    ['', 'http://192.168.1.20:11434', 'Moteur IA\u202f: http://192.168.1.20:11434'],
  ])('step %j at %j: %j', (step, address, details) => {
    expect(failureContext(step, address)).toBe(details);
  });
});

describe('an engine that is already there', () => {
  it('is used as it is: nothing installed, started or downloaded, whatever our folder holds', async () => {
    bridge = installFakeBridge()
      .reply('hw_info', { ram_gb: 8, model: 'qwen3:4b-instruct' })
      .reply('setup_status', { engine: 'missing', ollama_up: true, model_ready: true, remote: false });
    const { onReady } = show();
    await waitFor(() => expect(onReady).toHaveBeenCalledWith({ notice: '' }));
    expect(bridge.names()).toEqual(['hw_info', 'setup_status', 'setup_status']);
  });

  it('at another machine that does not answer: says so, points to the settings, installs nothing', async () => {
    bridge = installFakeBridge()
      .reply('hw_info', { ram_gb: 8, model: 'qwen3:4b-instruct' })
      .reply('setup_status', {
        engine: 'missing',
        ollama_up: false,
        model_ready: false,
        remote: true,
        address: 'http://192.168.1.20:11434',
      })
      .reply('settings_get', {
        engine_kind: 'ollama',
        openai_address: '',
        engine_address: '192.168.1.20',
        address_in_use: 'http://192.168.1.20:11434',
        remote: true,
        host: '192.168.1.20',
        from_environment: false,
        reply_in_progress: false,
        notice: '',
        folders: { data: '/d', engine: '/d/ollama', models: null },
        command_readable: [],
        command_network: 'web',
      });
    const { onReady } = show();
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toBe(
      "Le moteur IA ne répond pas à l'adresse http://192.168.1.20:11434." + REMOTE_SILENT_HINT,
    );
    expect(bridge.names()).toEqual(['hw_info', 'setup_status']);
    expect(screen.getByRole('button', { name: 'Réessayer' })).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: 'Paramètres' }));
    const dialog = await screen.findByRole('dialog', { name: 'Paramètres' });
    await waitFor(() =>
      expect((screen.getByLabelText('Adresse du moteur IA') as HTMLInputElement).value).toBe('192.168.1.20'),
    );
    expect(dialog.textContent).toContain('Sur l’autre ordinateur');
    expect(onReady).not.toHaveBeenCalled();
  });

  it('shows the sizes, speed and time left of the engine download', async () => {
    let now = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => now);
    const install = deferred();
    let channel!: FakeChannel;
    bridge = installFakeBridge()
      .reply('hw_info', { ram_gb: 8, model: 'm' })
      .reply('setup_status', { engine: 'missing', ollama_up: false, model_ready: false, remote: false })
      .on('install_engine', (_args, context) => {
        channel = context.channel('onProgress');
        return install.promise;
      });
    const { container } = render(<SetupScreen onReady={vi.fn()} />);
    const detail = () => container.querySelector('.download-detail')?.textContent ?? null;
    await waitFor(() => expect(bridge.names()).toContain('install_engine'));
    act(() => channel.send({ completed: 0, total: 2_500_000_000 }));
    expect(detail()).toBe('0\u00a0o sur 2,5\u00a0Go');
    now = 1000;
    act(() => channel.send({ completed: 14_000_000, total: 2_500_000_000 }));
    expect(detail()).toBe('14\u00a0Mo sur 2,5\u00a0Go · 14\u00a0Mo/s · environ 3\u00a0min');
    act(() => channel.send({ status: 'installing' }));
    expect(detail()).toBeNull();
    vi.restoreAllMocks();
  });

  it("replaces a chosen model that left the engine by the machine's own, with a notice", async () => {
    localStorage.setItem(MODEL_KEY, 'qwen2.5-coder:14b');
    bridge = installFakeBridge()
      .reply('hw_info', { ram_gb: 8, model: 'qwen3:4b-instruct' })
      .on('setup_status', (args) => ({
        engine: 'ok',
        ollama_up: true,
        model_ready: args.model === 'qwen3:4b-instruct',
        remote: false,
      }));
    const { onReady } = show();
    await waitFor(() =>
      expect(onReady).toHaveBeenCalledWith({
        notice: modelFallbackNotice('qwen2.5-coder:14b', 'qwen3:4b-instruct'),
      }),
    );
    expect(bridge.names()).not.toContain('pull_model');
    expect(localStorage.getItem(MODEL_KEY)).toBe('qwen3:4b-instruct');
  });
});

describe('an engine on another machine that answers', () => {
  const REMOTE = {
    engine: 'missing',
    ollama_up: true,
    remote: true,
    kind: 'ollama',
    address: 'http://192.168.1.20:11434',
  };
  const remoteEngine = (models: string[]) =>
    installFakeBridge()
      .reply('hw_info', { ram_gb: 16, model: 'qwen2.5-coder:7b' })
      .on('setup_status', (args) => ({ ...REMOTE, model_ready: models.includes(String(args.model)) }))
      .reply(
        'list_models',
        models.map((name) => ({ name, size: 1 })),
      )
      .reply('pull_model', null);

  it.each([
    [
      'the chosen model it holds',
      'qwen3:4b-instruct',
      ['nomic-embed-text:latest', 'qwen3:4b-instruct'],
      'qwen3:4b-instruct',
      '',
    ],
    ['no choice: the proposed model it holds', null, ['qwen2.5-coder:7b'], 'qwen2.5-coder:7b', ''],
    [
      'a chosen model it lacks: one of its own, with a notice',
      'qwen2.5-coder:7b',
      ['llama3.2:3b', 'qwen3:4b-instruct'],
      'qwen3:4b-instruct',
      remoteModelNotice('qwen2.5-coder:7b', 'qwen3:4b-instruct', '192.168.1.20'),
    ],
    [
      'no choice and the proposed model missing: its first',
      null,
      ['llama3.2:3b'],
      'llama3.2:3b',
      remoteModelNotice('qwen2.5-coder:7b', 'llama3.2:3b', '192.168.1.20'),
    ],
  ])('keeps %s and downloads nothing', async (_case, stored, models, expected, notice) => {
    if (stored !== null) localStorage.setItem(MODEL_KEY, stored);
    bridge = remoteEngine(models);
    const { onReady } = show();
    await waitFor(() => expect(onReady).toHaveBeenCalledWith({ notice }));
    expect(bridge.names()).not.toContain('pull_model');
    expect(bridge.names()).not.toContain('install_engine');
    expect(bridge.names()).not.toContain('start_ollama');
    expect(localStorage.getItem(MODEL_KEY)).toBe(expected);
  });

  it('holding no model: asks with the size first; « Annuler » downloads nothing, « Télécharger » does', async () => {
    bridge = remoteEngine([]);
    const { onReady } = show();
    const question = await screen.findByRole('alertdialog');
    expect(question.textContent).toContain(
      remoteDownloadQuestion('qwen2.5-coder:7b', 4_700_000_000, '192.168.1.20'),
    );
    expect(question.textContent).toContain('4,7\u00a0Go');
    await waitFor(() => expect(document.activeElement?.textContent).toBe('Annuler'));
    await userEvent.click(within(question).getByRole('button', { name: 'Annuler' }));
    expect((await screen.findByRole('alert')).textContent).toBe(
      REMOTE_DOWNLOAD_DECLINED + REMOTE_DOWNLOAD_DECLINED_HINT,
    );
    expect(bridge.names()).not.toContain('pull_model');
    expect(localStorage.getItem(MODEL_KEY)).toBeNull();

    await userEvent.click(screen.getByRole('button', { name: 'Réessayer' }));
    await userEvent.click(
      within(await screen.findByRole('alertdialog')).getByRole('button', { name: 'Télécharger' }),
    );
    await waitFor(() => expect(onReady).toHaveBeenCalledWith({ notice: '' }));
    expect(bridge.calls.filter((c) => c.cmd === 'pull_model').map((c) => c.args.model)).toEqual([
      'qwen2.5-coder:7b',
    ]);
    expect(localStorage.getItem(MODEL_KEY)).toBe('qwen2.5-coder:7b');
  });
});

describe('an OpenAI-compatible server', () => {
  const SERVER = { engine: 'ok', remote: true, address: 'https://gpu.example.org/v1', kind: 'openai' };

  it('installs, starts and downloads nothing; takes the first model the server lists when none was chosen', async () => {
    bridge = installFakeBridge()
      .reply('hw_info', { ram_gb: 16, model: 'qwen2.5-coder:7b' })
      .reply('setup_status', { ...SERVER, ollama_up: true, model_ready: false, problem: '' })
      .reply('list_models', [
        { name: 'llama-70b', size: 0 },
        { name: 'qwen-72b', size: 0 },
      ]);
    localStorage.clear();
    const { onReady } = show();
    await waitFor(() => expect(onReady).toHaveBeenCalled());
    const names = bridge.calls.map((c) => c.cmd);
    expect(names).not.toContain('install_engine');
    expect(names).not.toContain('start_ollama');
    expect(names).not.toContain('pull_model');
    expect(localStorage.getItem(`${MODEL_KEY}@https://gpu.example.org/v1`)).toBe('llama-70b');
    expect(localStorage.getItem(MODEL_KEY)).toBeNull();
  });

  it('a server that refuses the key: says why and offers Paramètres', async () => {
    bridge = installFakeBridge()
      .reply('hw_info', { ram_gb: 16, model: 'qwen2.5-coder:7b' })
      .reply('setup_status', {
        ...SERVER,
        ollama_up: false,
        model_ready: false,
        problem: 'Clé d’accès refusée par le serveur.',
      });
    show();
    expect((await screen.findByRole('alert')).textContent).toContain('Clé d’accès refusée par le serveur.');
    expect(screen.getByRole('button', { name: 'Paramètres' })).toBeTruthy();
    expect(bridge.calls.map((c) => c.cmd)).not.toContain('install_engine');
  });

  it('a key that was not kept: says so, and Paramètres opens on the key field', async () => {
    const NOT_KEPT = "Clé d'accès non conservée : saisissez-la à nouveau.";
    bridge = installFakeBridge()
      .reply('hw_info', { ram_gb: 16, model: 'qwen2.5-coder:7b' })
      .reply('setup_status', { ...SERVER, ollama_up: false, model_ready: false, problem: NOT_KEPT })
      .reply('settings_get', {
        engine_kind: 'openai',
        openai_address: 'https://gpu.example.org/v1',
        engine_address: '',
        address_in_use: 'https://gpu.example.org/v1',
        remote: true,
        host: 'gpu.example.org',
        from_environment: false,
        reply_in_progress: false,
        notice: '',
        folders: { data: '/d', engine: null, models: null },
        command_readable: [],
        command_network: 'web',
      })
      .reply('engine_key_status', { saved: false, keyring: false });
    show();
    expect((await screen.findByRole('alert')).textContent).toContain(NOT_KEPT);
    await userEvent.click(screen.getByRole('button', { name: 'Paramètres' }));
    const dialog = await screen.findByRole('dialog', { name: 'Paramètres' });
    const key = await within(dialog).findByLabelText('Clé d’accès');
    await waitFor(() => expect(document.activeElement).toBe(key));
  });
});
