// Tells assistive technologies about a reply once it is finished, in one piece: fragments are never read.
import { useEffect, useRef } from 'react';
import type { MessageRecord } from '../store/records';
import { announce } from '../theme/Announcer';
import { ERROR_PREFIX } from '../conversation/engineMessages';

/** A reply's Markdown as the words a listener needs: no fences, heading marks, emphasis or link targets. */
export function spokenText(markdown: string): string {
  return markdown
    .replace(/^\s*(```|~~~).*$/gm, '')
    .replace(/^\s{0,3}(#{1,6}|>+|[-*+]|\d+[.)])\s+/gm, '')
    .replace(/!?\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/(\*\*|__|\*|_|`|~~)/g, '')
    .replace(/\n{2,}/g, '\n')
    .trim();
}

/** Announces the last reply when `busy` goes from true to false: politely, or at once when it ends on an error. */
export function useReplyAnnouncement(msgs: MessageRecord[], busy: boolean): void {
  const wasBusy = useRef(busy);
  useEffect(() => {
    const finished = wasBusy.current && !busy;
    wasBusy.current = busy;
    if (!finished) return;
    const last = msgs[msgs.length - 1];
    if (last?.role !== 'assistant') return;
    const failed = last.content.includes(ERROR_PREFIX);
    announce(spokenText(last.content), failed ? 'assertive' : 'polite');
  }, [busy, msgs]);
}
