import { commandSandbox, type CommandNetwork, type SandboxLayers } from '../bridge/commands';

export interface CommandIsolation {
  /** Every layer applies: Auto mode may run a command without asking. */
  isolated: boolean;
  sandbox: SandboxLayers;
  network: CommandNetwork;
}

/**
 * How the model's commands run on this machine. A failure to find out counts as not confined, so every
 * command then waits for the user's approval.
 */
export async function commandIsolation(): Promise<CommandIsolation> {
  try {
    const { sandbox, network } = await commandSandbox();
    return { isolated: sandbox === 'namespaces+landlock', sandbox, network };
  } catch {
    return { isolated: false, sandbox: 'none', network: 'open' };
  }
}
