// The items of the open conversation's menu in the top bar: copy it as Markdown, export it as a file.
import { useMemo } from 'react';
import type { ConversationRecord } from '../store/records';
import {
  COPIED_CONVERSATION,
  copyConversation,
  exportConversation,
  type ExportFormat,
} from './conversationExport';
import type { MenuItem } from '../theme/MenuButton';

const EXPORTS: { format: ExportFormat; label: string }[] = [
  { format: 'md', label: 'Exporter en Markdown…' },
  { format: 'json', label: 'Exporter en JSON…' },
];

export function useConversationActions(
  conversation: ConversationRecord | null,
  notify: (text: string, error?: boolean) => void,
): MenuItem[] | null {
  return useMemo(() => {
    if (conversation === null) return null;
    return [
      {
        label: 'Copier la conversation',
        onSelect: () => {
          copyConversation(conversation);
          notify(COPIED_CONVERSATION);
        },
      },
      ...EXPORTS.map(({ format, label }) => ({
        label,
        onSelect: () =>
          void exportConversation(conversation, format).then((report) => {
            if (report !== null) notify(report.text, report.error);
          }),
      })),
    ];
  }, [conversation, notify]);
}
