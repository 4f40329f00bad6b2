// The plain records the page stores and exchanges: conversations, messages, attachments and agent steps.
// Everything here is plain data (objects, arrays, strings, numbers, booleans) copied by value by the database.

/** A picture (JPEG data URL), a text file or a document given along with a user message. */
export interface AttachmentRecord {
  /** The file's name; "image.jpg" for a pasted picture without one. */
  name: string;
  kind: 'image' | 'text' | 'document';
  /**
   * image: "data:image/jpeg;base64,…" of the downscaled picture; text: the file's text, possibly cut;
   * document: the text read from it, each page (slide, sheet, chapter) opened by its marker "[Page 3]".
   */
  data: string;
  /** Size in bytes of the file as picked, before downscaling or cutting. */
  size: number;
  /** Documents only: the format read ("pdf", "docx", "xlsx"…). */
  docType?: string;
  /** Documents only: pages, slides, sheets or chapters; 0 when the format has none. */
  pages?: number;
  /** Documents too long to be read whole: their passages and embeddings, made once. */
  index?: DocumentIndexRecord;
  /**
   * Documents too long to be read whole and that could not be indexed, whose start the user chose to send:
   * the UTF-16 code units sent.
   */
  startChars?: number;
}

/** A passage of a long document with its embedding. */
export interface PassageRecord {
  /** Page, slide, sheet or chapter number from 1; 0 in a document without parts. */
  page: number;
  /** How the part is cited ("p. 3", "diapositive 2"…); "" without parts. */
  where: string;
  /** The heading the passage falls under; "" when none. */
  heading: string;
  text: string;
  /** The embedding scaled to length 1, as the base64 of its 32-bit floats. */
  vector: string;
}

export interface DocumentIndexRecord {
  /** The embedding model that made the vectors; a question is embedded with the same one. */
  model: string;
  passages: PassageRecord[];
}

/** A passage sent to the model with a question, cited under the reply. */
export interface SourceRecord {
  /** The document's file name. */
  doc: string;
  page: number;
  where: string;
  heading: string;
  text: string;
}

export type StepStatus = 'wait' | 'run' | 'ok' | 'err' | 'denied';

/** One executed or refused tool call of an agent-mode reply. */
export interface StepRecord {
  /** Random version-4 UUID. */
  id: string;
  /** The tool name as the model gave it ("?" when none). */
  name: string;
  /** The tool arguments (an empty object when missing or unparsable). */
  args: Record<string, unknown>;
  status: StepStatus;
  /** Present once finished: the result text, cut to 3000 characters plus "\n…" when longer. */
  out?: string;
}

/** Who answered a reply and how fast, from the engine's figures at its end. */
export interface ReplyMeta {
  /** The model that answered. */
  model: string;
  /** Tokens the model wrote per second. */
  tokensPerSecond?: number;
  /** Milliseconds before the first token: loading the model and reading the conversation. */
  firstTokenMs?: number;
}

export interface MessageRecord {
  role: 'user' | 'assistant';
  /** user: the trimmed text; assistant: the reply so far, possibly ending with an error text. */
  content: string;
  /** Only on user messages sent with attachments. */
  atts?: AttachmentRecord[];
  /** Only on user messages answered from passages of long documents: the passages sent with it. */
  sources?: SourceRecord[];
  /** Only on assistant messages of agent mode. */
  steps?: StepRecord[];
  /** Only on assistant replies finished since replies keep their figures. */
  meta?: ReplyMeta;
  /** Only on assistant replies the user stopped; never sent to the engine. */
  stopped?: boolean;
}

export interface ConversationRecord {
  /** Random version-4 UUID. */
  id: string;
  /** From the first message; never changed afterwards. */
  title: string;
  msgs: MessageRecord[];
  /** Milliseconds since the epoch: set at creation and at the start of every reply. */
  updated: number;
  /** Only on the stand-in of a stored record that could not be decrypted: shown, never written over. */
  unreadable?: true;
}
