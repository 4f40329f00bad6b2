// Each account's whole conversation list, kept in the web view's indexed database under the user id.
// Every operation opens the database anew; no connection is held between operations.
import { DB_NAME } from '../storageKeys';
import type { ConversationRecord } from './records';

export const DB_VERSION = 1;
export const STORE = 'convs';

function openDb(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(DB_NAME, DB_VERSION);
    request.onupgradeneeded = () => {
      if (!request.result.objectStoreNames.contains(STORE)) request.result.createObjectStore(STORE);
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

/** The stored list of a user (empty when nothing is stored); fails when the database cannot be read. */
export async function readConversations(userId: string): Promise<ConversationRecord[]> {
  const db = await openDb();
  try {
    return await new Promise<ConversationRecord[]>((resolve, reject) => {
      const request = db.transaction(STORE, 'readonly').objectStore(STORE).get(userId);
      request.onsuccess = () => resolve(Array.isArray(request.result) ? request.result : []);
      request.onerror = () => reject(request.error);
    });
  } finally {
    db.close();
  }
}

/** The stored list of a user, or an empty list when nothing is stored or anything fails. Never fails. */
export async function loadConversations(userId: string): Promise<ConversationRecord[]> {
  try {
    return await readConversations(userId);
  } catch {
    return [];
  }
}

/** Replaces the user's whole stored list; completes when the write transaction has completed. */
export async function saveConversations(userId: string, list: ConversationRecord[]): Promise<void> {
  const db = await openDb();
  try {
    await new Promise<void>((resolve, reject) => {
      const transaction = db.transaction(STORE, 'readwrite');
      transaction.oncomplete = () => resolve();
      transaction.onerror = () => reject(transaction.error);
      transaction.onabort = () => reject(transaction.error ?? new Error('transaction aborted'));
      transaction.objectStore(STORE).put(list, userId);
    });
  } finally {
    db.close();
  }
}

/** Asks the web view to spare the page's storage from eviction; the answer and any failure are ignored. */
export function requestPersistentStorage(): void {
  try {
    void navigator.storage?.persist?.().catch(() => {});
  } catch {
    // Not offered: nothing to do.
  }
}
