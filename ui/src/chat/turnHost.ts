// What a turn of the conversation needs from the main screen, and what it shows there before its reply starts.
import type { ApprovalCallback } from '../agent/types';
import type { ConversationRecord } from '../store/records';

export type ConversationChange = (conversation: ConversationRecord) => ConversationRecord;

/** Which model a question or a download is for: pictures, or the passages of long documents. */
export type ModelPurpose = 'vision' | 'documents';

/**
 * What the reply in progress shows before it starts: a model's question, then its download; the indexing of
 * a long document; or, when it cannot be indexed, the choice to send only its start.
 */
export type VisionPrompt =
  | {
      conversationId: string;
      phase: 'ask';
      approxBytes: number;
      answer: (download: boolean) => void;
      purpose?: ModelPurpose;
    }
  | {
      conversationId: string;
      phase: 'download';
      percent: number | null;
      detail: string | null;
      /** Stops the download; the reply then says so. */
      cancel: () => void;
      purpose?: ModelPurpose;
    }
  | { conversationId: string; phase: 'index'; name: string; percent: number; cancel: () => void }
  | { conversationId: string; phase: 'fallback'; reason: string; answer: (sendStart: boolean) => void };

/** What a turn needs from the main screen. */
export interface TurnHost {
  /** Applies a change to the conversation with that id in the latest list; a missing one is left alone. */
  updateConversation: (id: string, change: ConversationChange) => void;
  setBusy: (busy: boolean) => void;
  /** Makes the thread follow its end again. */
  stickToBottom: () => void;
  /** Agent mode settings at the start of the turn, or null when no work folder is set. */
  agentMode: () => { root: string; auto: boolean } | null;
  approve: ApprovalCallback;
  /** Shows the vision model's question or download inside the reply; null takes it away. */
  showVision: (prompt: VisionPrompt | null) => void;
  /** Stores the conversations now, as changed so far: the question once sent, the reply once ended. */
  saveNow: () => void;
}
