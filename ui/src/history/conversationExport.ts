// Copying the open conversation and saving it as a file through the native save dialog.
import { errorText } from '../bridge';
import { saveFileDialog } from '../bridge/commands';
import { copyText } from '../theme/clipboard';
import type { ConversationRecord } from '../store/records';
import {
  conversationJson,
  conversationMarkdown,
  EXPORT_NOT_ENCRYPTED,
  exportFileName,
  NOT_ENCRYPTED_TITLE,
} from './exportFormats';

export type ExportFormat = 'md' | 'json';

export const COPIED_CONVERSATION = 'Conversation copiée.';

const FORMATS: Record<ExportFormat, { name: string; render: (c: ConversationRecord) => string }> = {
  md: { name: 'Markdown', render: conversationMarkdown },
  json: { name: 'JSON', render: conversationJson },
};

/** "Conversation exportée : …/x.md." or the failure, as the notice shows it; null when cancelled. */
export type ExportReport = { text: string; error: boolean } | null;

export function copyConversation(conversation: ConversationRecord): void {
  copyText(conversationMarkdown(conversation));
}

export async function exportConversation(
  conversation: ConversationRecord,
  format: ExportFormat,
): Promise<ExportReport> {
  const { name, render } = FORMATS[format];
  try {
    const path = await saveFileDialog(
      {
        title: 'Exporter la conversation' + NOT_ENCRYPTED_TITLE,
        defaultName: exportFileName(conversation.title, format),
        filters: [{ name, extensions: [format] }],
      },
      render(conversation),
    );
    return path === null
      ? null
      : { text: `Conversation exportée dans ${path}. ${EXPORT_NOT_ENCRYPTED}`, error: false };
  } catch (failure) {
    return { text: errorText(failure), error: true };
  }
}
