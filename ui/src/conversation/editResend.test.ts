import { describe, expect, it } from 'vitest';
import type { AttachmentRecord, MessageRecord } from '../store/records';
import { editedHistory, needsConfirmation, repliesAfter } from './editResend';
import { ATTACHMENTS_ONLY_PROMPT } from './engineMessages';

const ATT: AttachmentRecord = { name: 'a.txt', kind: 'text', data: 'x', size: 1 };
const MSGS: MessageRecord[] = [
  { role: 'user', content: 'un', atts: [ATT] },
  { role: 'assistant', content: 'r1' },
  { role: 'user', content: 'deux' },
  { role: 'assistant', content: 'r2' },
  { role: 'user', content: 'trois' },
  { role: 'assistant', content: 'r3' },
];

describe('edit and resend', () => {
  it.each([
    [4, 1, false],
    [2, 2, true],
    [0, 3, true],
  ])('editing message %i drops %i replies (confirmation: %s)', (index, replies, confirm) => {
    expect(repliesAfter(MSGS, index)).toBe(replies);
    expect(needsConfirmation(MSGS, index)).toBe(confirm);
  });

  it('keeps the messages before, replaces the edited one and drops the rest', () => {
    expect(editedHistory(MSGS, 2, '  deux, corrigé ', [])).toEqual([
      MSGS[0],
      MSGS[1],
      { role: 'user', content: 'deux, corrigé' },
    ]);
  });

  it('keeps the attachments left in the editor', () => {
    expect(editedHistory(MSGS, 0, 'un bis', [ATT])).toEqual([
      { role: 'user', content: 'un bis', atts: [ATT] },
    ]);
    expect(editedHistory(MSGS, 0, '', [ATT])).toEqual([
      { role: 'user', content: ATTACHMENTS_ONLY_PROMPT, atts: [ATT] },
    ]);
  });

  it('refuses an empty edit and anything but a user message', () => {
    expect(editedHistory(MSGS, 2, '   ', [])).toBeNull();
    expect(editedHistory(MSGS, 1, 'r', [])).toBeNull();
    expect(editedHistory(MSGS, 9, 'x', [])).toBeNull();
  });
});
