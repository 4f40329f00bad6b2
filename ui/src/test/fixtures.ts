import type { ConversationRecord } from '../store/records';

/** A small conversation record for store tests. */
export function conversation(id: string, extra: Partial<ConversationRecord> = {}): ConversationRecord {
  return { id, title: `Conversation ${id}`, msgs: [{ role: 'user', content: id }], updated: 1, ...extra };
}
