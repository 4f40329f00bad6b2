import { asText } from '../store/stepText';

/** Commands that can destroy data, change the system or reach the network. */
export const RISKY_COMMAND =
  /(^|[\s;&|(])(rm\s+-\w*[rf]|rmdir|rd|del|erase|format|mkfs|shutdown|reboot|diskpart|reg\s+(add|delete)|git\s+(push|reset\s+--hard|clean)|sudo|remove-item|chmod\s+-R|curl|wget|iwr|invoke-webrequest)\b/i;

export function isRiskyCommand(command: string): boolean {
  return RISKY_COMMAND.test(command);
}

/**
 * Whether a tool call must wait for the user's consent. Validation mode asks for every change;
 * Auto mode only for deletions and risky commands, and for every command when commands cannot be
 * confined to the work folder (`isolated` false). Reading never asks.
 */
export function needsApproval(
  name: string,
  args: Record<string, unknown>,
  auto: boolean,
  isolated = true,
): boolean {
  switch (name) {
    case 'list_dir':
    case 'read_file':
      return false;
    case 'delete_path':
      return true;
    case 'run_command':
      return !auto || !isolated || isRiskyCommand(asText(args.command));
    default:
      return !auto;
  }
}
