import { describe, expect, it, vi } from 'vitest';
import {
  loadConversations,
  readConversations,
  requestPersistentStorage,
  saveConversations,
  STORE,
} from './conversationDb';
import { DB_NAME } from '../storageKeys';
import { conversation } from '../test/fixtures';

function openRaw(version?: number): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(DB_NAME, version);
    request.onupgradeneeded = () => {
      if (!request.result.objectStoreNames.contains(STORE)) request.result.createObjectStore(STORE);
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

describe('conversation database', () => {
  it('creates "kolta-db" version 1 with the store "convs" keyed by user id', async () => {
    await saveConversations('user-a', [conversation('1')]);
    const db = await openRaw();
    expect(db.version).toBe(1);
    expect([...db.objectStoreNames]).toEqual(['convs']);
    const store = db.transaction(STORE).objectStore(STORE);
    expect(store.keyPath).toBeNull();
    expect(store.autoIncrement).toBe(false);
    db.close();
  });

  it('gives an empty list for a user with nothing stored', async () => {
    await expect(loadConversations('nobody')).resolves.toEqual([]);
  });

  it('stores each list whole, per user, replacing the earlier one, with agent steps and attachments', async () => {
    const agent = conversation('agent', {
      msgs: [
        {
          role: 'user',
          content: 'Analyse ce(s) fichier(s).',
          atts: [{ name: 'notes.txt', kind: 'text', data: 'bonjour', size: 7 }],
        },
        {
          role: 'assistant',
          content: 'Fait.',
          steps: [{ id: 's1', name: 'list_dir', args: { path: '.' }, status: 'ok', out: 'a.txt' }],
        },
      ],
    });
    await saveConversations('user-a', [conversation('1'), conversation('2')]);
    await saveConversations('user-b', [agent]);
    await saveConversations('user-a', [conversation('2')]);
    await expect(loadConversations('user-a')).resolves.toEqual([conversation('2')]);
    await expect(loadConversations('user-b')).resolves.toEqual([agent]);
  });

  it('gives an empty list when the database cannot be opened', async () => {
    (await openRaw(3)).close(); // a newer version than the page knows
    await expect(readConversations('user-a')).rejects.toBeTruthy();
    await expect(loadConversations('user-a')).resolves.toEqual([]);
    await expect(saveConversations('user-a', [])).rejects.toBeTruthy();
  });

  it('asks for persistent storage and ignores a refusal or its absence', async () => {
    const persist = vi.fn(() => Promise.reject(new Error('refused')));
    Object.defineProperty(navigator, 'storage', { value: { persist }, configurable: true });
    try {
      expect(() => requestPersistentStorage()).not.toThrow();
      expect(persist).toHaveBeenCalledTimes(1);
    } finally {
      Object.defineProperty(navigator, 'storage', { value: undefined, configurable: true });
    }
    expect(() => requestPersistentStorage()).not.toThrow();
  });
});
