import { describe, expect, it } from 'vitest';
import { DB_NAME, PRIVATE_DB_NAME } from '../storageKeys';
import { conversation, openAccountStore } from '../test/fixtures';
import { setDataKey } from './dataKeys';
import {
  emptyWritten,
  ORDER_ID,
  readConversations,
  saveConversations,
  storedRecords,
  UNREADABLE_TITLE,
} from './conversationDb';
import { migrateClearConversations } from './migrateClear';
import { importDataKey, newDataKeyBytes } from './recordCipher';

const MARKER = 'la phrase témoin 7f3a';

/** Bytes read in every encoding the page could have written clear text in. */
function asTexts(bytes: Uint8Array): string[] {
  return ['utf-8', 'utf-16le', 'utf-16be'].map((encoding) => new TextDecoder(encoding).decode(bytes));
}

/** Every byte the private database keeps, as text in each of those encodings, to look for clear words in. */
async function everythingStored(userId: string): Promise<string> {
  const records = await storedRecords(userId);
  return records.flatMap((r) => [JSON.stringify(r), ...asTexts(new Uint8Array(r.data))]).join('\n');
}

function putLegacy(lists: Record<string, unknown>): Promise<void> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(DB_NAME, 1);
    request.onupgradeneeded = () => request.result.createObjectStore('convs');
    request.onerror = () => reject(request.error);
    request.onsuccess = () => {
      const db = request.result;
      const tx = db.transaction('convs', 'readwrite');
      for (const [id, list] of Object.entries(lists)) tx.objectStore('convs').put(list, id);
      tx.oncomplete = () => {
        db.close();
        resolve();
      };
    };
  });
}

const databaseNames = async () => (await indexedDB.databases()).map((db) => db.name);

describe('encrypted conversation store', () => {
  it('round-trips every field while keeping only ids, account and time in clear', async () => {
    await openAccountStore('u-a');
    const agent = conversation('c2', {
      title: MARKER,
      updated: 42,
      msgs: [
        { role: 'user', content: MARKER, atts: [{ name: 'a.txt', kind: 'text', data: MARKER, size: 3 }] },
        {
          role: 'assistant',
          content: 'ok',
          steps: [{ id: 's', name: 'read_file', args: { p: 1 }, status: 'ok', out: 'x' }],
        },
      ],
    });
    await saveConversations('u-a', [agent, conversation('c1')]);
    expect(await readConversations('u-a')).toEqual([agent, conversation('c1')]);
    const records = await storedRecords('u-a');
    expect(records.map((r) => Object.keys(r).sort())).toEqual(
      records.map(() => ['data', 'id', 'iv', 'updated', 'user']),
    );
    expect(records.find((r) => r.id === 'c2')?.updated).toBe(42);
    expect(await everythingStored('u-a')).not.toContain('témoin');
  });

  it('would see the marker had it been stored in clear, in UTF-8 or UTF-16', () => {
    const utf16 = (littleEndian: boolean) => {
      const view = new DataView(new ArrayBuffer(MARKER.length * 2));
      for (let i = 0; i < MARKER.length; i += 1) view.setUint16(i * 2, MARKER.charCodeAt(i), littleEndian);
      return new Uint8Array(view.buffer);
    };
    for (const bytes of [new TextEncoder().encode(MARKER), utf16(true), utf16(false)]) {
      expect(asTexts(bytes).join('\n')).toContain('témoin');
    }
  });

  it('fails to open with another key or under another account, and keeps the record as unreadable', async () => {
    await openAccountStore('u-a');
    await saveConversations('u-a', [conversation('c1', { updated: 1234 })]);
    setDataKey('u-a', await importDataKey(newDataKeyBytes()));
    const written = emptyWritten();
    const list = await readConversations('u-a', written);
    expect(list).toMatchObject([{ id: 'c1', title: UNREADABLE_TITLE, updated: 1234, unreadable: true }]);
    // Saving the screen's list, even without the stand-in, neither overwrites nor deletes the record.
    await saveConversations('u-a', [...list, conversation('c9')], written);
    await saveConversations('u-a', [conversation('c9')], written);
    const kept = await storedRecords('u-a');
    expect(kept.map((r) => r.id).sort()).toEqual([ORDER_ID, 'c1', 'c9'].sort());
  });

  it('draws a fresh IV for every write, the same record written again included', async () => {
    await openAccountStore('u-a');
    const ivs = new Set<string>();
    const written = emptyWritten();
    for (let i = 0; i < 20; i += 1) {
      await saveConversations('u-a', [conversation('c1', { updated: i })], written);
      for (const r of await storedRecords('u-a')) ivs.add(`${r.id}:${Array.from(r.iv).join(',')}`);
    }
    const c1 = [...ivs].filter((iv) => iv.startsWith('c1:'));
    expect(c1).toHaveLength(20);
  });

  it('encrypts only what changed since the last write and deletes what left the list', async () => {
    await openAccountStore('u-a');
    const written = emptyWritten();
    const one = conversation('c1');
    await saveConversations('u-a', [one, conversation('c2')], written);
    const before = new Map((await storedRecords('u-a')).map((r) => [r.id, Array.from(r.iv).join()]));
    await saveConversations('u-a', [one], written);
    const after = new Map((await storedRecords('u-a')).map((r) => [r.id, Array.from(r.iv).join()]));
    expect(after.get('c1')).toBe(before.get('c1'));
    expect(after.has('c2')).toBe(false);
  });
});

describe('moving a clear history', () => {
  it('encrypts one account, leaves the other in clear, and deletes the old database once both moved', async () => {
    await putLegacy({
      'u-a': [conversation('a1', { title: MARKER }), conversation('a2')],
      'u-b': [conversation('b1')],
    });
    await openAccountStore('u-a');
    await migrateClearConversations('u-a');
    expect((await readConversations('u-a')).map((c) => c.id)).toEqual(['a1', 'a2']);
    expect(await everythingStored('u-a')).not.toContain('témoin');
    expect(await databaseNames()).toContain(DB_NAME);
    expect(await storedRecords('u-b')).toEqual([]);

    await openAccountStore('u-b');
    await migrateClearConversations('u-b');
    expect((await readConversations('u-b')).map((c) => c.id)).toEqual(['b1']);
    expect(await databaseNames()).not.toContain(DB_NAME);
    expect(await databaseNames()).toContain(PRIVATE_DB_NAME);
  });

  it('resumes after a stop midway without losing or doubling a record', async () => {
    const list = [conversation('a1'), conversation('a2'), conversation('a3'), conversation('a4')];
    await putLegacy({ 'u-a': list });
    await openAccountStore('u-a');
    // The window closes while the third record is written: its transaction never commits.
    const realTransaction = IDBDatabase.prototype.transaction;
    let writes = 0;
    IDBDatabase.prototype.transaction = function (
      this: IDBDatabase,
      ...args: Parameters<IDBDatabase['transaction']>
    ) {
      const tx = realTransaction.apply(this, args);
      if (args[1] === 'readwrite' && this.name === PRIVATE_DB_NAME && ++writes === 3) tx.abort();
      return tx;
    } as IDBDatabase['transaction'];
    await expect(migrateClearConversations('u-a')).rejects.toBeTruthy();
    IDBDatabase.prototype.transaction = realTransaction;
    expect((await storedRecords('u-a')).map((r) => r.id).sort()).toEqual(['a1', 'a2']);
    expect(await databaseNames()).toContain(DB_NAME);

    await migrateClearConversations('u-a');
    expect(await readConversations('u-a')).toEqual(list);
    expect((await storedRecords('u-a')).filter((r) => r.id !== ORDER_ID)).toHaveLength(4);
    expect(await databaseNames()).not.toContain(DB_NAME);
  });
});
