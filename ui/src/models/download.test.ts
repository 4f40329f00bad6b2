import { afterEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../bridge/fakeBridge';
import { ensureModel, type DownloadProgress } from './download';

let bridge: FakeBridge;
afterEach(() => bridge?.uninstall());

function pulling(messages: unknown[]): FakeBridge {
  return installFakeBridge()
    .reply('setup_status', { engine: 'ok', ollama_up: true, model_ready: false })
    .on('pull_model', (_args, context) => {
      const channel = context.channel('onProgress');
      for (const message of messages) channel.send(message);
      return null;
    });
}

describe('ensureModel', () => {
  it('does nothing more when the model is ready', async () => {
    bridge = installFakeBridge().reply('setup_status', { engine: 'ok', ollama_up: true, model_ready: true });
    const seen: DownloadProgress[] = [];
    await ensureModel('llava:7b', (p) => seen.push(p));
    expect(bridge.calls).toEqual([{ cmd: 'setup_status', args: { model: 'llava:7b' } }]);
    expect(seen).toEqual([]);
  });

  it('reports the whole model: its layers add up, status lines and empty sizes report nothing', async () => {
    bridge = pulling([
      { status: 'pulling manifest' },
      { digest: 'a', total: 1000, completed: 0 },
      { digest: 'a', total: 0, completed: 0 },
      { digest: 'a', total: 1000, completed: 505 },
      { digest: 'b', total: 3000, completed: 0 },
      { digest: 'a', total: 1000, completed: 1000 },
      { digest: 'b', total: 3000, completed: 1000 },
      // A layer reporting more than its size counts as complete, never past 100 %.
      { digest: 'b', total: 3000, completed: 4500 },
      { status: 'success' },
    ]);
    const seen: DownloadProgress[] = [];
    await ensureModel('llava:7b', (p) => seen.push(p));
    expect(bridge.names()).toEqual(['setup_status', 'pull_model']);
    expect(bridge.calls[1].args.model).toBe('llava:7b');
    expect(seen.map((p) => p.percent)).toEqual([0, 51, 13, 25, 50, 100]);
    expect(seen[3].detail).toBe('1\u00a0Ko sur 4\u00a0Ko');
  });

  it.each(['setup_status', 'pull_model'])('passes on a failure of %s', async (failing) => {
    bridge = installFakeBridge()
      .reply('setup_status', { engine: 'ok', ollama_up: true, model_ready: false })
      .reply('pull_model', null)
      .fail(failing, 'Le modèle est introuvable.');
    await expect(ensureModel('x', () => {})).rejects.toThrow('Le modèle est introuvable.');
  });
});
