// Editing a sent message: the conversation up to that message, with the message replaced, is what the next
// reply is produced from; every later message is dropped.
import type { AttachmentRecord, MessageRecord } from '../store/records';
import { ATTACHMENTS_ONLY_PROMPT } from './engineMessages';

export const REPLACE_WARNING = 'Les réponses suivantes seront remplacées.';

/** How many replies of the assistant follow the message at `index` and would be dropped by editing it. */
export function repliesAfter(msgs: readonly MessageRecord[], index: number): number {
  return msgs.slice(index + 1).filter((m) => m.role === 'assistant').length;
}

/** Editing drops more than one reply: the user is asked first. */
export function needsConfirmation(msgs: readonly MessageRecord[], index: number): boolean {
  return repliesAfter(msgs, index) > 1;
}

/**
 * The history a new reply is produced from: the messages before `index`, then the edited message with the
 * attachments kept in the editor; null when the edit leaves nothing to send or `index` is no user message.
 */
export function editedHistory(
  msgs: readonly MessageRecord[],
  index: number,
  text: string,
  atts: readonly AttachmentRecord[],
): MessageRecord[] | null {
  if (msgs[index]?.role !== 'user') return null;
  const trimmed = text.trim();
  if (trimmed === '' && atts.length === 0) return null;
  const message: MessageRecord = { role: 'user', content: trimmed || ATTACHMENTS_ONLY_PROMPT };
  if (atts.length > 0) message.atts = [...atts];
  return [...msgs.slice(0, index), message];
}
