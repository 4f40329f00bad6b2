import { setDataKey } from '../store/dataKeys';
import { importDataKey, newDataKeyBytes } from '../store/recordCipher';
import type { ConversationRecord } from '../store/records';

/** A small conversation record for store tests. */
export function conversation(id: string, extra: Partial<ConversationRecord> = {}): ConversationRecord {
  return { id, title: `Conversation ${id}`, msgs: [{ role: 'user', content: id }], updated: 1, ...extra };
}

/** Opens an account's store in this page with a fresh data key, as a sign-in does. */
export async function openAccountStore(userId: string): Promise<CryptoKey> {
  const key = await importDataKey(newDataKeyBytes());
  setDataKey(userId, key);
  return key;
}
