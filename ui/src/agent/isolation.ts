import { commandSandbox } from '../bridge/commands';

/**
 * Whether the model's commands run confined to the work folder on this machine. A failure to find out
 * counts as not confined, so every command then waits for the user's approval.
 */
export async function commandsIsolated(): Promise<boolean> {
  try {
    return (await commandSandbox()).sandbox === 'landlock';
  } catch {
    return false;
  }
}
