// The models the app recommends, with the approximate size of their download, and how the engine's names
// compare with ours.
import type { InstalledModel } from '../bridge/commands';
import { VISION_MODEL } from './chosenModel';

export interface RecommendedModel {
  name: string;
  /** Approximate bytes of the download, shown with "≈". */
  approxBytes: number;
  /** What the model is for, in a few words. */
  role: string;
}

/** The three models of the memory table, smallest first, then the vision model. */
export const RECOMMENDED_MODELS: readonly RecommendedModel[] = [
  { name: 'qwen3:4b-instruct', approxBytes: 2_500_000_000, role: 'Rapide, peu de mémoire' },
  { name: 'qwen2.5-coder:7b', approxBytes: 4_700_000_000, role: 'Équilibré' },
  { name: 'qwen2.5-coder:14b', approxBytes: 9_000_000_000, role: 'Le plus capable' },
  { name: VISION_MODEL, approxBytes: 3_300_000_000, role: 'Images' },
];

/** The engine lists a name without a tag as "name:latest". */
export function sameModel(a: string, b: string): boolean {
  const full = (name: string) => (name.includes(':') ? name : `${name}:latest`);
  return full(a) === full(b);
}

export function isInstalled(installed: readonly InstalledModel[], name: string): boolean {
  return installed.some((m) => sameModel(m.name, name));
}

export function approxBytesOf(name: string): number | null {
  return RECOMMENDED_MODELS.find((m) => sameModel(m.name, name))?.approxBytes ?? null;
}

/** What the picker lists: the installed models as the engine gives them, then the recommended ones missing. */
export function pickerEntries(installed: readonly InstalledModel[]): {
  installed: readonly InstalledModel[];
  available: RecommendedModel[];
} {
  return { installed, available: RECOMMENDED_MODELS.filter((m) => !isInstalled(installed, m.name)) };
}

/**
 * The installed model that answers a picture question without any download: the chosen model when it takes
 * pictures, else the recommended vision model when installed, else the first installed one that takes
 * pictures; null when none does.
 */
export function installedVisionModel(installed: readonly InstalledModel[], chosen: string): string | null {
  const seeing = installed.filter((m) => m.vision === true);
  return (
    seeing.find((m) => sameModel(m.name, chosen))?.name ??
    seeing.find((m) => sameModel(m.name, VISION_MODEL))?.name ??
    seeing[0]?.name ??
    null
  );
}
