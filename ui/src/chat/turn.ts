// One reply of the assistant: a plain streamed answer, a picture question for the vision model, or an agent
// turn. Every change goes to the conversation by its id, so the user may switch, start or delete
// conversations meanwhile; failures end up as text inside the reply.
import { buildAgentSystemPrompt } from '../agent/prompt';
import { runAgent } from '../agent/runAgent';
import type { ApprovalCallback } from '../agent/types';
import { Channel, errorText, isCancelled } from '../bridge';
import { chat } from '../bridge/commands';
import { ensureModel } from '../setup/ensureModel';
import type { ConversationRecord, MessageRecord } from '../store/records';
import {
  buildEngineMessages,
  currentModel,
  ERROR_PREFIX,
  isVisionTurn,
  MAIN_SYSTEM_PROMPT,
  VISION_MODEL,
  visionPreparationText,
} from './engineMessages';
import { streamPacer } from './streamPacer';

export type ConversationChange = (conversation: ConversationRecord) => ConversationRecord;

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
 * Produces one reply. Aborting `signal` stops it: the text that arrived stays, the reply is marked
 * stopped, and the composer is given back at once.
 */
export async function runTurn(
  host: TurnHost,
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
        {
          signal,
          onFragment: fragments.push,
          // The text of a step that called tools is not the reply: the next step's text replaces it.
          onStepStart: () => {
            fragments.flush();
            update((m) => (m.content === '' ? m : { ...m, content: '' }));
          },
        },
      );
      update((m) => ({ ...m, content: result.text, steps: result.steps }));
    } else {
      if (vision) {
        try {
          await ensureModel(
            VISION_MODEL,
            (percent) => update((m) => ({ ...m, content: visionPreparationText(percent) })),
            signal,
          );
        } finally {
          // The preparation line is not part of the reply.
          update((m) => ({ ...m, content: '' }));
        }
      }
      const onToken = new Channel<string>((fragment) => {
        if (typeof fragment === 'string') fragments.push(fragment);
      });
      await chat(vision ? VISION_MODEL : currentModel(), buildEngineMessages(history), onToken, { signal });
    }
    fragments.flush();
  } catch (failure) {
    fragments.flush();
    if (isCancelled(failure) || signal?.aborted) {
      update((m) => ({ ...m, stopped: true }));
    } else {
      const text = errorText(failure);
      update((m) => ({ ...m, content: withError(m.content, text) }));
    }
  } finally {
    host.saveNow();
    host.setBusy(false);
  }
}
