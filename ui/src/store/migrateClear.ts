// Moves an account's conversations out of the old clear database into the encrypted one, one record per
// transaction so a run stopped anywhere (the window closed, the machine off) resumes where it was: records
// already moved are skipped, and the clear list goes only once every record of it is stored encrypted.
// When the old database holds no account any more, it is deleted with its files.
import { DB_NAME } from '../storageKeys';
import { BY_USER, done, openPrivateDb, ORDER_ID, requireKey, sealRecord, STORE } from './conversationDb';

export const LEGACY_STORE = 'convs';

async function legacyExists(): Promise<boolean> {
  // Opening a missing database would create it; ask for the list first where the web view offers it.
  if (typeof indexedDB.databases !== 'function') return true;
  const databases = await indexedDB.databases();
  return databases.some((db) => db.name === DB_NAME);
}

function openLegacy(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(DB_NAME);
    // A database that did not exist has nothing to move: leave it as empty as found (deleted below).
    request.onupgradeneeded = () => {};
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

function result<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

function deleteLegacy(): Promise<void> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.deleteDatabase(DB_NAME);
    request.onsuccess = () => resolve();
    request.onerror = () => reject(request.error);
    // Another tab holding it open: the deletion completes once that one closes.
    request.onblocked = () => resolve();
  });
}

/** The id a conversation is moved under: its own, or its place in the list when it has none. */
function idOf(value: unknown, index: number): string {
  const id = (value as { id?: unknown } | null)?.id;
  return typeof id === 'string' && id !== '' && id !== ORDER_ID ? id : `legacy-${index}`;
}

function updatedOf(value: unknown): number {
  const updated = (value as { updated?: unknown } | null)?.updated;
  return typeof updated === 'number' && Number.isFinite(updated) ? updated : 0;
}

/** Moves the clear conversations of an open account, if any remain. Fails (leaving the clear copy) when a
 * database cannot be read or written; the next sign-in tries again. */
export async function migrateClearConversations(
  userId: string,
  onProgress?: (moved: number, total: number) => void,
): Promise<void> {
  if (!(await legacyExists())) return;
  const key = requireKey(userId);
  const legacy = await openLegacy();
  try {
    if (!legacy.objectStoreNames.contains(LEGACY_STORE)) {
      legacy.close();
      await deleteLegacy();
      return;
    }
    const list: unknown = await result(
      legacy.transaction(LEGACY_STORE, 'readonly').objectStore(LEGACY_STORE).get(userId),
    );
    if (Array.isArray(list)) {
      const db = await openPrivateDb();
      try {
        const present = new Set(
          (
            (await result(
              db
                .transaction(STORE, 'readonly')
                .objectStore(STORE)
                .index(BY_USER)
                .getAllKeys(IDBKeyRange.only(userId)),
            )) as unknown as [string, string][]
          ).map((stored) => stored[1]),
        );
        const ids = list.map(idOf);
        for (const [index, value] of list.entries()) {
          onProgress?.(index, list.length);
          const id = ids[index];
          if (present.has(id)) continue;
          const conversation = typeof value === 'object' && value !== null ? { ...value, id } : value;
          const record = await sealRecord(key, userId, id, updatedOf(value), conversation);
          const transaction = db.transaction(STORE, 'readwrite');
          transaction.objectStore(STORE).put(record);
          await done(transaction);
        }
        // The moved list's order, then anything this account already had in the encrypted store.
        const order = [...ids, ...[...present].filter((id) => id !== ORDER_ID && !ids.includes(id))];
        const sealedOrder = await sealRecord(key, userId, ORDER_ID, 0, order);
        const transaction = db.transaction(STORE, 'readwrite');
        transaction.objectStore(STORE).put(sealedOrder);
        await done(transaction);
        onProgress?.(list.length, list.length);
      } finally {
        db.close();
      }
    }
    if (list !== undefined && (Array.isArray(list) || list === null)) {
      const transaction = legacy.transaction(LEGACY_STORE, 'readwrite');
      transaction.objectStore(LEGACY_STORE).delete(userId);
      await done(transaction);
    }
    const left = await result(legacy.transaction(LEGACY_STORE, 'readonly').objectStore(LEGACY_STORE).count());
    legacy.close();
    if (left === 0) await deleteLegacy();
  } finally {
    legacy.close();
  }
}
