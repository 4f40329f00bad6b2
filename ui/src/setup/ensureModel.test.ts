import { afterEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../bridge/fakeBridge';
import { ensureModel, progressPercent } from './ensureModel';

let bridge: FakeBridge;
afterEach(() => bridge?.uninstall());

describe('progressPercent', () => {
  it.each([
    [{ total: 8, completed: 1 }, 13], // 12.5: halves go up
    [{ total: 3, completed: 1 }, 33],
    [{ total: 3, completed: 2 }, 67],
    [{ total: 200, completed: 1 }, 1], // 0.5
    [{ total: 400, completed: 1 }, 0],
    [{ total: 10, completed: 0 }, 0],
    [{ total: 100, completed: 150 }, 150], // not clamped
    [{ total: 0, completed: 5 }, undefined],
    [{ total: 10 }, undefined],
    [{ total: '10', completed: 5 }, undefined],
    [{ status: 'pulling manifest' }, undefined],
    [null, undefined],
    ['50', undefined],
  ])('%j gives %s', (message, expected) => {
    expect(progressPercent(message)).toBe(expected);
  });
});

describe('ensureModel', () => {
  it('does nothing more when the model is ready', async () => {
    bridge = installFakeBridge().reply('setup_status', { engine: 'ok', ollama_up: true, model_ready: true });
    const percents: number[] = [];
    await ensureModel('llava:7b', (p) => percents.push(p));
    expect(bridge.calls).toEqual([{ cmd: 'setup_status', args: { model: 'llava:7b' } }]);
    expect(percents).toEqual([]);
  });

  it('downloads the model and reports its percentages only', async () => {
    bridge = installFakeBridge()
      .reply('setup_status', { engine: 'ok', ollama_up: true, model_ready: false })
      .on('pull_model', (_args, context) => {
        const channel = context.channel('onProgress');
        for (const message of [
          { status: 'pulling manifest' },
          { total: 1000, completed: 0 },
          { total: 0, completed: 0 },
          { total: 1000, completed: 505 },
          { status: 'success' },
        ]) {
          channel.send(message);
        }
        return null;
      });
    const percents: number[] = [];
    await ensureModel('llava:7b', (p) => percents.push(p));
    expect(bridge.names()).toEqual(['setup_status', 'pull_model']);
    expect(bridge.calls[1].args.model).toBe('llava:7b');
    expect(percents).toEqual([0, 51]);
  });

  it.each(['setup_status', 'pull_model'])('passes on a failure of %s', async (failing) => {
    bridge = installFakeBridge()
      .reply('setup_status', { engine: 'ok', ollama_up: true, model_ready: false })
      .reply('pull_model', null)
      .fail(failing, 'Le modèle est introuvable.');
    await expect(ensureModel('x', () => {})).rejects.toThrow('Le modèle est introuvable.');
  });
});
