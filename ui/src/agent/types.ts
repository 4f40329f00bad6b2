// Records the agent loop exchanges with the engine and with the screen.

export type StepStatus = 'wait' | 'run' | 'ok' | 'err' | 'denied';

/** One executed or refused tool call, stored with the assistant message that it belongs to. */
export interface StepRecord {
  id: string;
  name: string;
  args: Record<string, unknown>;
  status: StepStatus;
  out?: string;
}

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
  [key: string]: unknown;
}

/** Answers whether the user allows the step to run. */
export type ApprovalCallback = (step: StepRecord) => Promise<boolean>;

/** Receives copies of all step records each time one of them changes. */
export type StepsCallback = (steps: StepRecord[]) => void;

export interface AgentResult {
  text: string;
  steps: StepRecord[];
}
