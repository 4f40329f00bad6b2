import { describe, expect, it } from 'vitest';
import { currentModel, DOWNLOADED_MODELS, modelScope, storedModel, storeModel } from './chosenModel';

const can = { install: false, embeddings: true, pictures: true };

describe('the chosen model', () => {
  it('is read anew at every use under its stored key, with the default when absent', () => {
    expect(storedModel(DOWNLOADED_MODELS)).toBeNull();
    expect(currentModel(DOWNLOADED_MODELS)).toBe('qwen2.5-coder:14b');
    storeModel(DOWNLOADED_MODELS, 'llama3.2:3b');
    expect(localStorage.getItem('zumli.model')).toBe('llama3.2:3b');
    expect(currentModel(DOWNLOADED_MODELS)).toBe('llama3.2:3b');
  });

  it('is kept per server for an engine that only lists its models, and shared by those the app downloads to', () => {
    const server = modelScope({ address: 'https://gpu.example.org/v1', can: { ...can, download: false } });
    const remote = modelScope({ address: 'http://192.168.1.20:11434', can: { ...can, download: true } });
    expect(remote).toBe(DOWNLOADED_MODELS);
    expect(currentModel(server)).toBe('');
    storeModel(server, 'qwen3-32b');
    expect(localStorage.getItem('zumli.model@https://gpu.example.org/v1')).toBe('qwen3-32b');
    expect(storedModel(DOWNLOADED_MODELS)).toBeNull();
  });
});
