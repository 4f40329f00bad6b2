// Who answered and how fast: taken from the engine's figures at the end of a reply, shown under it.
import type { ReplyFigures } from '../bridge/commands';
import type { ReplyMeta } from '../store/records';

const NANOS_PER_SECOND = 1e9;

/** The reply's record of its model and speed; figures the engine did not give are left out. */
export function replyMeta(model: string, figures: ReplyFigures | null): ReplyMeta {
  const meta: ReplyMeta = { model };
  if (!figures) return meta;
  const { eval_count: count, eval_duration: spent } = figures;
  if (typeof count === 'number' && typeof spent === 'number' && count > 0 && spent > 0) {
    meta.tokensPerSecond = (count * NANOS_PER_SECOND) / spent;
  }
  const load = figures.load_duration;
  const prompt = figures.prompt_eval_duration;
  if (typeof load === 'number' || typeof prompt === 'number') {
    meta.firstTokenMs = ((load ?? 0) + (prompt ?? 0)) / 1e6;
  }
  return meta;
}

const oneDecimal = new Intl.NumberFormat('fr-FR', { maximumFractionDigits: 1, minimumFractionDigits: 1 });
const whole = new Intl.NumberFormat('fr-FR', { maximumFractionDigits: 0 });
const NBSP = '\u00a0';

/** "42 jetons/s" (one decimal below 10). */
export function speedText(tokensPerSecond: number): string {
  const text = tokensPerSecond < 10 ? oneDecimal.format(tokensPerSecond) : whole.format(tokensPerSecond);
  return `${text}${NBSP}jetons/s`;
}

/** "320 ms" below a second, "1,4 s" below ten, "12 s" beyond. */
export function delayText(ms: number): string {
  if (ms < 1000) return `${whole.format(Math.max(1, ms))}${NBSP}ms`;
  const seconds = ms / 1000;
  return `${seconds < 10 ? oneDecimal.format(seconds) : whole.format(seconds)}${NBSP}s`;
}

/** "qwen3:4b-instruct · 42 jetons/s · 1er jeton en 320 ms", with what is known. */
export function replyStatsText(meta: ReplyMeta): string {
  const parts = [meta.model];
  if (meta.tokensPerSecond !== undefined) parts.push(speedText(meta.tokensPerSecond));
  if (meta.firstTokenMs !== undefined) parts.push(`1er jeton en ${delayText(meta.firstTokenMs)}`);
  return parts.join(' · ');
}
