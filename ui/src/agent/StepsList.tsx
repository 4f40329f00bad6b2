import type { StepRecord } from './types';

export interface StepsListProps {
  steps: StepRecord[];
}

export function StepsList({ steps }: StepsListProps) {
  return <div className="steps">{steps.length}</div>;
}
