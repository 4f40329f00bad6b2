import { describe, expect, it } from 'vitest';
import { currentModel, storedModel, storeModel } from './chosenModel';

describe('the chosen model', () => {
  it('is read anew at every use under its stored key, with the default when absent', () => {
    expect(storedModel()).toBeNull();
    expect(currentModel()).toBe('qwen2.5-coder:14b');
    storeModel('llama3.2:3b');
    expect(localStorage.getItem('zumli.model')).toBe('llama3.2:3b');
    expect(currentModel()).toBe('llama3.2:3b');
  });
});
