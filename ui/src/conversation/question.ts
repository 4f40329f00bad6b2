// What a reply in progress asks or shows before it starts: a model to download, its download, the indexing of
// a long document, or the choice to send only the start of one that could not be indexed.

/** Which model a question or a download is for: pictures, or the passages of long documents. */
export type ModelPurpose = 'vision' | 'documents';

/** A question or a progress of the reply in progress, tied to its conversation. */
export type TurnQuestion =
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
