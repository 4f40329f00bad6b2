// Each account's conversations, kept in the web view's indexed database one encrypted record per
// conversation: only the account id, the conversation id and its update time are in clear. The list's order
// is a record of its own, encrypted too. Every operation opens the database anew; no connection is held.
import { PRIVATE_DB_NAME } from '../storageKeys';
import { dataKeyFor } from './dataKeys';
import { open as openSealed, seal, type Sealed } from './recordCipher';
import type { ConversationRecord } from './records';

export const DB_VERSION = 1;
export const STORE = 'records';
export const BY_USER = 'user';
/** The id of the record holding the list's order (never a conversation id: those are UUIDs). */
export const ORDER_ID = '#order';

export const UNREADABLE_TITLE = 'Conversation illisible';
export const UNREADABLE_TEXT =
  "Cette conversation n'a pas pu être déchiffrée. Elle reste conservée telle quelle sur cet ordinateur.";
export const LOCKED_TEXT = "Ce compte n'est pas ouvert : reconnectez-vous pour lire vos conversations.";

/** What the database keeps per conversation. */
export interface StoredRecord extends Sealed {
  user: string;
  id: string;
  updated: number;
}

/** What a writer knows is already stored: the records as last written (by identity) and the order. */
export interface Written {
  records: Map<string, ConversationRecord>;
  order: string;
  /** Stored records that could not be decrypted: never written over, never deleted. */
  unreadable: Set<string>;
}

export function openPrivateDb(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(PRIVATE_DB_NAME, DB_VERSION);
    request.onupgradeneeded = () => {
      const db = request.result;
      if (!db.objectStoreNames.contains(STORE)) {
        db.createObjectStore(STORE, { keyPath: ['user', 'id'] }).createIndex(BY_USER, 'user');
      }
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

export function requireKey(userId: string): CryptoKey {
  const key = dataKeyFor(userId);
  if (!key) throw new Error(LOCKED_TEXT);
  return key;
}

export function done(transaction: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    transaction.oncomplete = () => resolve();
    transaction.onerror = () => reject(transaction.error);
    transaction.onabort = () => reject(transaction.error ?? new Error('transaction aborted'));
  });
}

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

export async function sealRecord(
  key: CryptoKey,
  userId: string,
  id: string,
  updated: number,
  value: unknown,
): Promise<StoredRecord> {
  return { user: userId, id, updated, ...(await seal(key, userId, id, value)) };
}

function isConversation(value: unknown, id: string): value is ConversationRecord {
  if (typeof value !== 'object' || value === null) return false;
  const record = value as Partial<ConversationRecord>;
  return record.id === id && typeof record.title === 'string' && Array.isArray(record.msgs);
}

function unreadable(stored: StoredRecord): ConversationRecord {
  return {
    id: stored.id,
    title: UNREADABLE_TITLE,
    msgs: [{ role: 'assistant', content: UNREADABLE_TEXT }],
    updated: typeof stored.updated === 'number' ? stored.updated : 0,
    unreadable: true,
  };
}

/** Every stored record of a user, as kept (sealed). */
export async function storedRecords(userId: string): Promise<StoredRecord[]> {
  const db = await openPrivateDb();
  try {
    const index = db.transaction(STORE, 'readonly').objectStore(STORE).index(BY_USER);
    return (await request(index.getAll(IDBKeyRange.only(userId)))) as StoredRecord[];
  } finally {
    db.close();
  }
}

/** The stored list of a user (empty when nothing is stored), with a record that cannot be decrypted shown
 * as "Conversation illisible"; fails when the account is not open or the database cannot be read. */
export async function readConversations(userId: string, written?: Written): Promise<ConversationRecord[]> {
  const key = requireKey(userId);
  const stored = await storedRecords(userId);
  // Set inside the callbacks below, which the compiler's narrowing does not follow.
  let order = null as string[] | null;
  const list: ConversationRecord[] = [];
  const lost = new Set<string>();
  await Promise.all(
    stored.map(async (record) => {
      let value: unknown;
      try {
        value = await openSealed(key, userId, record.id, record);
      } catch {
        value = undefined;
      }
      if (record.id === ORDER_ID) {
        if (Array.isArray(value)) order = value.filter((id): id is string => typeof id === 'string');
      } else if (isConversation(value, record.id)) {
        list.push(value);
      } else {
        lost.add(record.id);
        list.push(unreadable(record));
      }
    }),
  );
  // The stored order first; anything it does not name (it may be unreadable itself) by time, newest first.
  const rank = new Map((order ?? []).map((id, index) => [id, index]));
  list.sort((a, b) => {
    const ra = rank.get(a.id);
    const rb = rank.get(b.id);
    if (ra !== undefined && rb !== undefined) return ra - rb;
    if (ra !== undefined) return -1;
    if (rb !== undefined) return 1;
    return b.updated - a.updated;
  });
  if (written) {
    written.records = new Map(list.filter((c) => !c.unreadable).map((c) => [c.id, c]));
    // Without a stored order (a new account) the first save writes one, so the account has a record.
    written.order = order === null ? '' : JSON.stringify(list.map((c) => c.id));
    written.unreadable = lost;
  }
  return list;
}

/** The stored list of a user, or an empty list when nothing is stored or anything fails. Never fails. */
export async function loadConversations(userId: string): Promise<ConversationRecord[]> {
  try {
    return await readConversations(userId);
  } catch {
    return [];
  }
}

export function emptyWritten(): Written {
  return { records: new Map(), order: '', unreadable: new Set() };
}

/** Makes the stored list of a user the given one, in one transaction: encrypts only the conversations
 * changed since `written` (all of them without it), deletes those no longer listed; completes when the
 * transaction has completed. */
export async function saveConversations(
  userId: string,
  list: ConversationRecord[],
  written: Written = emptyWritten(),
): Promise<void> {
  const key = requireKey(userId);
  const changed = list.filter(
    (c) => !c.unreadable && !written.unreadable.has(c.id) && written.records.get(c.id) !== c,
  );
  const order = JSON.stringify(list.map((c) => c.id));
  const sealed = await Promise.all(changed.map((c) => sealRecord(key, userId, c.id, c.updated, c)));
  if (order !== written.order) sealed.push(await sealRecord(key, userId, ORDER_ID, 0, JSON.parse(order)));
  const keep = new Set(list.map((c) => c.id));
  const db = await openPrivateDb();
  try {
    const transaction = db.transaction(STORE, 'readwrite');
    const completed = done(transaction);
    const store = transaction.objectStore(STORE);
    for (const record of sealed) store.put(record);
    const keys = store.index(BY_USER).getAllKeys(IDBKeyRange.only(userId));
    keys.onsuccess = () => {
      for (const stored of keys.result as unknown as [string, string][]) {
        const id = stored[1];
        if (id !== ORDER_ID && !keep.has(id) && !written.unreadable.has(id)) store.delete(stored);
      }
    };
    await completed;
  } finally {
    db.close();
  }
  written.records = new Map(
    list.filter((c) => !c.unreadable && !written.unreadable.has(c.id)).map((c) => [c.id, c]),
  );
  written.order = order;
}

/** Asks the web view to spare the page's storage from eviction; the answer and any failure are ignored. */
export function requestPersistentStorage(): void {
  try {
    void navigator.storage?.persist?.().catch(() => {});
  } catch {
    // Not offered: nothing to do.
  }
}
