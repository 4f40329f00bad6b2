// Records the agent loop exchanges with the engine and with the screen.

export type { StepRecord, StepStatus } from '../store/records';
import type { StepRecord } from '../store/records';

export type { ToolCall, ToolChatMessage as EngineMessage } from '../bridge/commands';

/** Answers whether the user allows the step to run; a question withdrawn by `signal` is answered no. */
export type ApprovalCallback = (step: StepRecord, signal?: AbortSignal) => Promise<boolean>;

/** Receives copies of all step records each time one of them changes. */
export type StepsCallback = (steps: StepRecord[]) => void;

export interface AgentResult {
  text: string;
  steps: StepRecord[];
}
