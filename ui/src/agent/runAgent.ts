import { CancelledError, Channel, errorText, isCancelled } from '../bridge';
import { chatTools } from '../bridge/commands';
import { executeToolOutcome } from './executeTool';
import { commandIsolation, type CommandIsolation } from './isolation';
import { needsApproval } from './needsApproval';
import { recoverToolCalls } from './recoverToolCalls';
import { asText } from '../store/stepText';
import { argumentsObject, cutText } from './text';
import { TOOL_DEFINITIONS } from './tools';
import type {
  AgentResult,
  ApprovalCallback,
  EngineMessage,
  StepRecord,
  StepsCallback,
  ToolCall,
} from './types';

/** Most `chat_tools` calls in one turn. */
export const MAX_CALLS = 200;
/** Longest step output kept for display; the model always receives the whole result. */
export const STEP_OUTPUT_LIMIT = 3000;

export const REFUSED =
  "L'utilisateur a refusé cette action. Propose une alternative ou demande-lui ce qu'il souhaite.";
export const TOOL_ERROR = 'Erreur : ';
export const TOO_MANY_STEPS = "⚠️ Nombre maximal d'étapes atteint. Dis-moi si je dois continuer.";
/** The output of a step stopped by the user while it ran. */
export const STEP_STOPPED = 'Interrompu par l’utilisateur.';

export interface AgentOptions {
  /** The model of each engine call, asked anew at every call so a model chosen meanwhile applies at once. */
  model: () => string;
  /** Aborting it stops the turn: a pending approval is refused, a running tool is killed, no further
   * engine call is made, and the turn fails with a CancelledError. */
  signal?: AbortSignal;
  /** Each piece of the reply's text as the engine streams it. */
  onFragment?: (fragment: string) => void;
  /** A new engine call begins: the text streamed so far belonged to a step that called tools. */
  onStepStart?: () => void;
}

function callName(call: ToolCall): string {
  const name = call?.function?.name;
  return name === undefined || name === null ? '?' : asText(name);
}

/**
 * Runs one agent turn: asks the engine for the next message, executes the tool calls it holds inside
 * `root`, feeds the results back and repeats until the model answers in plain text.
 * Fails with the failure of `chat_tools`, or with a CancelledError once stopped; every other failure
 * becomes a step. `root` and `auto` are fixed for the whole turn, whatever the screen does meanwhile.
 */
export async function runAgent(
  systemPrompt: string,
  history: EngineMessage[],
  root: string,
  auto: boolean,
  approve: ApprovalCallback,
  onSteps: StepsCallback,
  options: AgentOptions,
): Promise<AgentResult> {
  const { model, signal, onFragment, onStepStart } = options;
  const messages: EngineMessage[] = [{ role: 'system', content: systemPrompt }, ...history];
  const steps: StepRecord[] = [];
  const report = () => onSteps(steps.map((s) => ({ ...s })));
  let isolation: Promise<CommandIsolation> | undefined;

  for (let round = 0; round < MAX_CALLS; round += 1) {
    if (signal?.aborted) throw new CancelledError();
    onStepStart?.();
    const onToken = new Channel<string>((fragment) => {
      if (typeof fragment === 'string') onFragment?.(fragment);
    });
    const reply = await chatTools(model(), messages, TOOL_DEFINITIONS, undefined, { onToken, signal });
    // An answer without a message ends the turn as an empty reply would.
    if (reply === null) return { text: '', steps: steps.map((s) => ({ ...s })) };
    messages.push(reply);

    let calls: ToolCall[] = Array.isArray(reply.tool_calls) ? reply.tool_calls : [];
    if (calls.length === 0) {
      const text = asText(reply.content);
      calls = recoverToolCalls(text);
      if (calls.length === 0) return { text: text.trim(), steps: steps.map((s) => ({ ...s })) };
      messages[messages.length - 1] = { ...reply, tool_calls: calls, content: '' };
    }

    for (const call of calls) {
      const index = steps.length;
      const name = callName(call);
      const args = argumentsObject(call?.function?.arguments);
      const update = (change: Partial<StepRecord>) => {
        steps[index] = { ...steps[index], ...change };
        report();
      };
      steps.push({ id: crypto.randomUUID(), name, args, status: 'wait' });
      report();

      let result: string;
      // Asked once per turn, at its first command.
      const context =
        name === 'run_command'
          ? { root, ...(await (isolation ??= commandIsolation())) }
          : { root, isolated: true };
      if (
        needsApproval(name, args, auto, context.isolated) &&
        !(await approve({ ...steps[index] }, context, signal))
      ) {
        result = REFUSED;
        update({ status: 'denied', out: cutText(result, STEP_OUTPUT_LIMIT) });
        if (signal?.aborted) throw new CancelledError();
      } else {
        if (signal?.aborted) {
          update({ status: 'denied', out: STEP_STOPPED });
          throw new CancelledError();
        }
        update({ status: 'run' });
        let status: StepRecord['status'];
        try {
          const outcome = await executeToolOutcome(root, name, args, signal);
          result = outcome.text;
          // A command that exited with an error or ran out of time is a failed step, whatever it printed.
          status = outcome.failed ? 'err' : 'ok';
        } catch (failure) {
          if (isCancelled(failure) || signal?.aborted) {
            update({ status: 'err', out: STEP_STOPPED });
            throw new CancelledError();
          }
          result = TOOL_ERROR + errorText(failure);
          status = 'err';
        }
        update({ status, out: cutText(result, STEP_OUTPUT_LIMIT) });
      }
      messages.push({ role: 'tool', tool_name: name, content: result });
    }
  }
  return { text: TOO_MANY_STEPS, steps: steps.map((s) => ({ ...s })) };
}
