import type { AgentResult, ApprovalCallback, EngineMessage, StepsCallback } from './types';

/**
 * Runs one agent turn: asks the engine for the next message, executes the tool calls it holds inside
 * `root`, feeds the results back and repeats until the model answers in plain text.
 * Fails with the failure of `chat_tools`; every other failure becomes a step.
 */
export async function runAgent(
  systemPrompt: string,
  history: EngineMessage[],
  root: string,
  auto: boolean,
  approve: ApprovalCallback,
  onSteps: StepsCallback,
): Promise<AgentResult> {
  void [systemPrompt, history, root, auto, approve, onSteps];
  throw new Error('runAgent: not built yet');
}
