// Records the agent loop exchanges with the engine and with the screen.

export type { StepRecord, StepStatus } from '../store/records';
import type { StepRecord } from '../store/records';

/** A tool call as the engine gives it (or as recovered from a reply's text). */
export interface ToolCall {
  function: { name?: unknown; arguments?: unknown };
  [key: string]: unknown;
}

/** One engine message of the loop's conversation. */
export interface EngineMessage {
  role: string;
  content?: unknown;
  images?: string[];
  tool_calls?: ToolCall[];
  tool_name?: string;
}

/** Answers whether the user allows the step to run. */
export type ApprovalCallback = (step: StepRecord) => Promise<boolean>;

/** Receives copies of all step records each time one of them changes. */
export type StepsCallback = (steps: StepRecord[]) => void;

export interface AgentResult {
  text: string;
  steps: StepRecord[];
}
