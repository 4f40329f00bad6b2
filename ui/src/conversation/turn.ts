// One reply of the assistant: a plain streamed answer, a picture question for the vision model, or an agent
// turn. Every change goes to the conversation by its id, so the user may switch, start or delete
// conversations meanwhile; failures end up as text inside the reply.
import { buildAgentSystemPrompt } from '../agent/prompt';
import { runAgent } from '../agent/runAgent';
import { CancelledError, Channel, errorText, isCancelled } from '../bridge';
import { chat, listModels } from '../bridge/commands';
import { approxBytesOf, installedVisionModel } from '../models/catalogue';
import {
  currentModel,
  modelScope,
  VISION_MODEL,
  type EngineAbilities,
  type ModelScope,
} from '../models/chosenModel';
import type { ApprovalCallback } from '../agent/types';
import type { ConversationRecord, MessageRecord, ReplyMeta } from '../store/records';
import { DOCUMENTS_DECLINED, prepareDocuments } from './documentTurn';
import { prepareModel } from './prepareModel';
import type { TurnQuestion } from './question';
import { buildEngineMessages, ERROR_PREFIX, isVisionTurn, MAIN_SYSTEM_PROMPT } from './engineMessages';
import { replyMeta } from './replyStats';
import { streamPacer } from './streamPacer';

/** The reply of a picture question whose vision model the user chose not to download. */
export const VISION_DECLINED =
  'Le modèle de vision n’a pas été téléchargé\u202f: cette question sur l’image reste sans réponse.';

/** The reply of a picture question whose vision model download the user stopped. */
export const VISION_CANCELLED =
  'Téléchargement du modèle de vision annulé\u202f: cette question sur l’image reste sans réponse.';

export type ConversationChange = (conversation: ConversationRecord) => ConversationRecord;

/** What a reply reaches of the open conversation's state; the conversation hook gives it. */
export interface TurnContext {
  /** What the engine in use can do, once the core has said it. */
  engine: () => Promise<EngineAbilities>;
  /** Applies a change to the conversation with that id in the latest list; a missing one is left alone. */
  updateConversation: (id: string, change: ConversationChange) => void;
  setBusy: (busy: boolean) => void;
  /** Makes the thread follow its end again. */
  stickToBottom: () => void;
  /** Agent mode settings at the start of the turn, or null when no work folder is set. */
  agentMode: () => { root: string; auto: boolean } | null;
  approve: ApprovalCallback;
  /** Shows the reply's question or progress (a model's download, a document's indexing); null takes it away. */
  ask: (question: TurnQuestion | null) => void;
  /** Stores the conversations now, as changed so far: the question once sent, the reply once ended. */
  saveNow: () => void;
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

/**
 * The model that answers a picture question: an installed one that takes pictures (the chosen model first),
 * else the recommended vision model, downloaded with the user's consent (see prepareModel).
 */
async function prepareVision(
  host: TurnContext,
  id: string,
  scope: ModelScope,
  signal?: AbortSignal,
): Promise<{ model: string } | 'declined' | 'cancelled'> {
  // A list that cannot be read leaves the recommended model's own check below.
  const installed = await listModels().catch(() => []);
  if (signal?.aborted) throw new CancelledError();
  const seeing = installedVisionModel(installed, currentModel(scope));
  if (seeing !== null) return { model: seeing };
  const ready = await prepareModel(
    host,
    id,
    VISION_MODEL,
    approxBytesOf(VISION_MODEL) ?? 0,
    'vision',
    signal,
  );
  return ready === 'ready' ? { model: VISION_MODEL } : ready;
}

/** Model and speed of a reply stopped before the engine gave its figures, from what arrived meanwhile. */
export function measuredMeta(
  model: string,
  received: number,
  started: number,
  firstAt: number,
  lastAt: number,
): ReplyMeta {
  const meta: ReplyMeta = { model };
  if (received === 0) return meta;
  meta.firstTokenMs = firstAt - started;
  if (received > 1 && lastAt > firstAt) meta.tokensPerSecond = ((received - 1) * 1000) / (lastAt - firstAt);
  return meta;
}

/** `promise`, or a CancelledError as soon as `signal` aborts. */
function unlessStopped<T>(promise: Promise<T>, signal?: AbortSignal): Promise<T> {
  if (signal === undefined) return promise;
  return new Promise<T>((resolve, reject) => {
    const stop = () => reject(new CancelledError());
    if (signal.aborted) return stop();
    signal.addEventListener('abort', stop, { once: true });
    promise.then(resolve, reject).finally(() => signal.removeEventListener('abort', stop));
  });
}

/**
 * Produces one reply. Aborting `signal` stops it: the text that arrived stays, the reply is marked
 * stopped, and the composer is given back at once.
 */
export async function runTurn(
  host: TurnContext,
  id: string,
  history: MessageRecord[],
  signal?: AbortSignal,
): Promise<void> {
  host.setBusy(true);
  host.stickToBottom();
  host.updateConversation(id, (c) => ({
    ...c,
    msgs: [...history, { role: 'assistant', content: '' }],
    updated: Date.now(),
  }));
  host.saveNow();
  const update = (change: (message: MessageRecord) => MessageRecord) =>
    host.updateConversation(id, changeLast(change));
  const fragments = streamPacer((text) => update((m) => ({ ...m, content: m.content + text })));
  // The engine gives its figures only at the end: a stopped reply keeps its model and the speed measured
  // here, one streamed fragment being one token.
  const started = performance.now();
  let firstAt = 0;
  let lastAt = 0;
  let received = 0;
  const pushFragment = (text: string) => {
    lastAt = performance.now();
    if (received === 0) firstAt = lastAt;
    received += 1;
    fragments.push(text);
  };
  let answering = '';
  try {
    const engine = await unlessStopped(host.engine(), signal);
    const scope = modelScope(engine);
    // An engine that cannot download models (a server) has its model take the pictures itself, or say it
    // cannot: there is no vision model to fetch.
    const vision = isVisionTurn(history) && engine.can.download;
    answering = vision ? VISION_MODEL : currentModel(scope);
    const documents = await prepareDocuments(host, id, history, answering, signal);
    if (documents === null) {
      update((m) => ({ ...m, content: DOCUMENTS_DECLINED }));
      return;
    }
    const sent = documents.history;
    const agent = vision ? null : host.agentMode();
    if (agent) {
      const result = await runAgent(
        buildAgentSystemPrompt(MAIN_SYSTEM_PROMPT, agent.root),
        buildEngineMessages(sent).slice(1),
        agent.root,
        agent.auto,
        host.approve,
        (steps) => update((m) => ({ ...m, steps })),
        {
          model: () => currentModel(scope),
          signal,
          onFragment: pushFragment,
          // The text of a step that called tools is not the reply: the next step's text replaces it.
          onStepStart: () => {
            fragments.flush();
            update((m) => (m.content === '' ? m : { ...m, content: '' }));
          },
        },
      );
      // Fragments still held back belong to the text the final one replaces: shown after it, they would
      // repeat it.
      fragments.flush();
      update((m) => ({ ...m, content: result.text, steps: result.steps }));
    } else {
      if (vision) {
        const prepared = await prepareVision(host, id, scope, signal);
        if (prepared === 'declined' || prepared === 'cancelled') {
          update((m) => ({ ...m, content: prepared === 'declined' ? VISION_DECLINED : VISION_CANCELLED }));
          return;
        }
        answering = prepared.model;
      }
      const onToken = new Channel<string>((fragment) => {
        if (typeof fragment === 'string') pushFragment(fragment);
      });
      const figures = await chat(answering, buildEngineMessages(sent), onToken, {
        signal,
        numCtx: documents.numCtx,
      });
      fragments.flush();
      update((m) => ({ ...m, meta: replyMeta(answering, figures) }));
    }
    fragments.flush();
  } catch (failure) {
    fragments.flush();
    if (isCancelled(failure) || signal?.aborted) {
      // Nothing arrived (stopped during the vision download, say): no model answered.
      const meta = received > 0 ? measuredMeta(answering, received, started, firstAt, lastAt) : undefined;
      update((m) => (meta && !m.meta ? { ...m, stopped: true, meta } : { ...m, stopped: true }));
    } else {
      const text = errorText(failure);
      update((m) => ({ ...m, content: withError(m.content, text) }));
    }
  } finally {
    host.saveNow();
    host.setBusy(false);
  }
}
