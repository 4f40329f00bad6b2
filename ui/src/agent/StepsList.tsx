import { stepLabel } from './labels';
import type { StepRecord } from './types';
import './agent.css';

export interface StepsListProps {
  steps: StepRecord[];
}

/** The tool calls of an agent reply, each one line that opens on its output. */
export function StepsList({ steps }: StepsListProps) {
  return (
    <div className="steps">
      {steps.map((step) => (
        <details key={step.id} className={`step ${step.status}`}>
          <summary>
            {/* A new dot per status: the web view can keep a stopped blink's last frame on a reused one. */}
            <span key={step.status} className="step-dot" aria-hidden="true" />
            <span className="step-label">{stepLabel(step)}</span>
          </summary>
          {step.out !== undefined && <pre>{step.out}</pre>}
        </details>
      ))}
    </div>
  );
}
