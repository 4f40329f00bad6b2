// Turns the progress messages of a download (the engine's archive or a model's layers) into what the user
// reads under the bar: "1,2 Go sur 2,5 Go · 14 Mo/s · environ 2 min".

export interface DownloadFigures {
  completed: number;
  total: number;
  /** Null until two samples a moment apart give a rate. */
  bytesPerSecond: number | null;
}

/** How far back the rate looks: long enough to smooth bursts, short enough to follow a change of speed. */
const RATE_WINDOW_MS = 5000;

interface Sample {
  at: number;
  completed: number;
}

function sizes(message: unknown): { digest: string; completed: number; total: number } | null {
  if (!message || typeof message !== 'object') return null;
  const { total, completed, digest } = message as { total?: unknown; completed?: unknown; digest?: unknown };
  if (typeof total !== 'number' || !(total > 0)) return null;
  return {
    digest: typeof digest === 'string' ? digest : '',
    total,
    completed: typeof completed === 'number' && completed > 0 ? Math.min(completed, total) : 0,
  };
}

/**
 * Adds up the parts of one download (a model comes in layers, each reported with its digest) and measures
 * its speed over the last few seconds.
 */
export class DownloadMeter {
  private readonly parts = new Map<string, { completed: number; total: number }>();
  private samples: Sample[] = [];
  /** Bytes each part already had when it first showed (a layer on disk, a resumed one): not speed. */
  private present = 0;

  constructor(private readonly now: () => number = () => performance.now()) {}

  /** The figures after this message, or null when it carries no sizes (a status line). */
  add(message: unknown): DownloadFigures | null {
    const part = sizes(message);
    if (part === null) return null;
    // A part seen for the first time brings what it had: counted as speed, a layer already complete would
    // read as gigabytes a second, and the time left as « environ 5 s », for a whole rate window.
    if (!this.parts.has(part.digest)) this.present += part.completed;
    this.parts.set(part.digest, { completed: part.completed, total: part.total });
    let completed = 0;
    let total = 0;
    for (const p of this.parts.values()) {
      completed += p.completed;
      total += p.total;
    }
    const at = this.now();
    const moved = completed - this.present;
    this.samples.push({ at, completed: moved });
    while (this.samples.length > 2 && at - this.samples[1].at >= RATE_WINDOW_MS) this.samples.shift();
    const first = this.samples[0];
    const elapsed = (at - first.at) / 1000;
    const bytesPerSecond =
      elapsed >= 0.5 && moved >= first.completed ? (moved - first.completed) / elapsed : null;
    return { completed, total, bytesPerSecond };
  }
}

/** Between a number and its unit, so the two never part at a line end. */
const NBSP = '\u00a0';
const oneDecimal = new Intl.NumberFormat('fr-FR', { maximumFractionDigits: 1 });
const whole = new Intl.NumberFormat('fr-FR', { maximumFractionDigits: 0 });

/** Bytes in the French decimal units: "850 o", "12 Ko", "14 Mo", "1,2 Go" (one decimal below 10 of a unit). */
export function formatBytes(bytes: number): string {
  const units = ['o', 'Ko', 'Mo', 'Go', 'To'];
  let value = Math.max(0, bytes);
  let unit = 0;
  while (value >= 1000 && unit < units.length - 1) {
    value /= 1000;
    unit += 1;
  }
  // A value that rounds up to 1000 reads better in the next unit.
  if (unit < units.length - 1 && Math.round(value) >= 1000) {
    value /= 1000;
    unit += 1;
  }
  const text = unit === 0 || value >= 10 ? whole.format(value) : oneDecimal.format(value);
  return `${text}${NBSP}${units[unit]}`;
}

/** A remaining time as people say it: "3 s", "40 s" (by 5 s from 10 s), "2 min", "1 h 05". */
export function formatDuration(seconds: number): string {
  const s = Math.max(1, Math.round(seconds));
  // Under ten seconds each second counts: by 5 s, everything from 1 to 7 s read « 5 s ».
  if (s < 10) return `${s}${NBSP}s`;
  if (s < 60) return `${Math.round(s / 5) * 5}${NBSP}s`;
  const minutes = Math.round(s / 60);
  if (minutes < 60) return `${minutes}${NBSP}min`;
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  return rest === 0 ? `${hours}${NBSP}h` : `${hours}${NBSP}h${NBSP}${String(rest).padStart(2, '0')}`;
}

/** "1,2 Go sur 2,5 Go · 14 Mo/s · environ 2 min"; the speed and time only once a rate is known. */
export function downloadDetail(figures: DownloadFigures): string {
  const parts = [`${formatBytes(figures.completed)} sur ${formatBytes(figures.total)}`];
  const rate = figures.bytesPerSecond;
  if (rate !== null && rate > 0) {
    parts.push(`${formatBytes(rate)}/s`);
    const left = figures.total - figures.completed;
    if (left > 0) parts.push(`environ ${formatDuration(left / rate)}`);
  }
  return parts.join(' · ');
}

/** The whole percentage of the figures. */
export function figuresPercent(figures: DownloadFigures): number {
  return Math.round((figures.completed * 100) / figures.total);
}
