// Records the agent loop exchanges with the engine and with the screen.

export type { StepRecord, StepStatus } from '../store/records';
import type { StepRecord } from '../store/records';
import type { CommandNetwork, SandboxLayers } from '../bridge/commands';

export type { ToolCall, ToolChatMessage as EngineMessage } from '../bridge/commands';

/** What the approval dialog shows beside the step: the turn's work folder and how commands run there. */
export interface ApprovalContext {
  root: string;
  /** False when a layer of the commands' isolation is missing on this machine. */
  isolated: boolean;
  /** For a command: the layers that apply and what it may reach on the network. */
  sandbox?: SandboxLayers;
  network?: CommandNetwork;
}

/** Answers whether the user allows the step to run; a question withdrawn by `signal` is answered no. */
export type ApprovalCallback = (
  step: StepRecord,
  context: ApprovalContext,
  signal?: AbortSignal,
) => Promise<boolean>;

/** Receives copies of all step records each time one of them changes. */
export type StepsCallback = (steps: StepRecord[]) => void;

export interface AgentResult {
  text: string;
  steps: StepRecord[];
}
