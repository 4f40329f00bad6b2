// One reply of the assistant: a plain streamed answer, a picture question for the vision model, or an agent
// turn. Every change goes to the conversation by its id, so the user may switch, start or delete
// conversations meanwhile; failures end up as text inside the reply.
import { buildAgentSystemPrompt } from '../agent/prompt';
import { runAgent } from '../agent/runAgent';
import type { ApprovalCallback } from '../agent/types';
import { Channel, errorText } from '../bridge';
import { chat, pullModel, setupStatus } from '../bridge/commands';
import { approxBytesOf } from '../models/catalogue';
import { downloadDetail, DownloadMeter } from '../models/downloadMeter';
import { progressPercent } from '../setup/ensureModel';
import type { ConversationRecord, MessageRecord } from '../store/records';
import {
  buildEngineMessages,
  currentModel,
  ERROR_PREFIX,
  isVisionTurn,
  MAIN_SYSTEM_PROMPT,
  VISION_MODEL,
} from './engineMessages';
import { replyMeta } from './replyStats';

export type ConversationChange = (conversation: ConversationRecord) => ConversationRecord;

/** The reply of a picture question whose vision model the user chose not to download. */
export const VISION_DECLINED =
  'Le modèle de vision n’a pas été téléchargé : cette question sur l’image reste sans réponse.';

/** What the reply in progress shows about the vision model: the question, then the download. */
export type VisionPrompt =
  | { conversationId: string; phase: 'ask'; approxBytes: number; answer: (download: boolean) => void }
  | { conversationId: string; phase: 'download'; percent: number | null; detail: string | null };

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
}

/** A new, empty conversation record made when its first message is sent. */
export function createConversation(title: string): ConversationRecord {
  return { id: crypto.randomUUID(), title, msgs: [], updated: Date.now() };
}

/** A change of the last message of a conversation. */
export function changeLast(change: (message: MessageRecord) => MessageRecord): ConversationChange {
  return (conversation) => {
    const msgs = conversation.msgs;
    if (msgs.length === 0) return conversation;
    return { ...conversation, msgs: [...msgs.slice(0, -1), change(msgs[msgs.length - 1])] };
  };
}

/** The reply followed by the error text, after a blank line when the reply is not empty. */
export function withError(content: string, failure: string): string {
  return (content ? `${content}\n\n` : '') + ERROR_PREFIX + failure;
}

type FrameHandle = number;
const requestFrame: (run: () => void) => FrameHandle =
  typeof requestAnimationFrame === 'function' ? requestAnimationFrame : (run) => window.setTimeout(run, 16);
const cancelFrame: (handle: FrameHandle) => void =
  typeof cancelAnimationFrame === 'function' ? cancelAnimationFrame : (handle) => window.clearTimeout(handle);

/**
 * Collects text fragments and applies them at most once per animation frame; `flush` applies what is
 * waiting at once.
 */
export function frameBatcher(apply: (text: string) => void) {
  let waiting = '';
  let frame: FrameHandle | null = null;
  const flush = () => {
    if (frame !== null) cancelFrame(frame);
    frame = null;
    if (waiting === '') return;
    const text = waiting;
    waiting = '';
    apply(text);
  };
  const push = (text: string) => {
    waiting += text;
    if (frame === null) {
      frame = requestFrame(() => {
        frame = null;
        flush();
      });
    }
  };
  return { push, flush };
}

/**
 * Makes the vision model present with the user's consent; false when the user declined. The question and
 * the download's progress are shown in the reply through the host.
 */
async function prepareVision(host: TurnHost, id: string): Promise<boolean> {
  const status = await setupStatus(VISION_MODEL);
  if (status.model_ready) return true;
  const approxBytes = approxBytesOf(VISION_MODEL) ?? 0;
  const download = await new Promise<boolean>((answer) =>
    host.showVision({ conversationId: id, phase: 'ask', approxBytes, answer }),
  );
  if (!download) {
    host.showVision(null);
    return false;
  }
  host.showVision({ conversationId: id, phase: 'download', percent: 0, detail: null });
  const meter = new DownloadMeter();
  const onProgress = new Channel((message) => {
    const figures = meter.add(message);
    const percent = progressPercent(message);
    if (figures === null && percent === undefined) return;
    host.showVision({
      conversationId: id,
      phase: 'download',
      percent: percent ?? null,
      detail: figures ? downloadDetail(figures) : null,
    });
  });
  try {
    await pullModel(VISION_MODEL, onProgress);
  } finally {
    host.showVision(null);
  }
  return true;
}

export async function runTurn(host: TurnHost, id: string, history: MessageRecord[]): Promise<void> {
  host.setBusy(true);
  host.stickToBottom();
  host.updateConversation(id, (c) => ({
    ...c,
    msgs: [...history, { role: 'assistant', content: '' }],
    updated: Date.now(),
  }));
  const update = (change: (message: MessageRecord) => MessageRecord) =>
    host.updateConversation(id, changeLast(change));
  const fragments = frameBatcher((text) => update((m) => ({ ...m, content: m.content + text })));
  try {
    const vision = isVisionTurn(history);
    const agent = vision ? null : host.agentMode();
    if (agent) {
      const result = await runAgent(
        buildAgentSystemPrompt(MAIN_SYSTEM_PROMPT, agent.root),
        buildEngineMessages(history).slice(1),
        agent.root,
        agent.auto,
        host.approve,
        (steps) => update((m) => ({ ...m, steps })),
      );
      update((m) => ({ ...m, content: result.text, steps: result.steps }));
    } else {
      if (vision && !(await prepareVision(host, id))) {
        update((m) => ({ ...m, content: VISION_DECLINED }));
        return;
      }
      const onToken = new Channel<string>((fragment) => {
        if (typeof fragment === 'string') fragments.push(fragment);
      });
      const model = vision ? VISION_MODEL : currentModel();
      const figures = await chat(model, buildEngineMessages(history), onToken);
      fragments.flush();
      update((m) => ({ ...m, meta: replyMeta(model, figures) }));
    }
    fragments.flush();
  } catch (failure) {
    fragments.flush();
    const text = errorText(failure);
    update((m) => ({ ...m, content: withError(m.content, text) }));
  } finally {
    host.setBusy(false);
  }
}
