import { stepLabel } from '../store/stepText';
import { Icon } from '../theme';
import type { StepRecord, StepStatus } from './types';
import './agent.css';

/** A step's status in words, for those who cannot see its coloured dot. */
export const STATUS_WORDS: Record<StepStatus, string> = {
  wait: 'en cours',
  run: 'en cours',
  ok: 'réussi',
  err: 'échec',
  denied: 'refusé',
};

/** The statuses drawn as a failure: in their own colour, with an icon and words, and open on their output. */
const FAILED: Partial<Record<StepStatus, { words: string; icon: 'x' | 'stop' }>> = {
  err: { words: 'Échec', icon: 'x' },
  denied: { words: 'Refusé', icon: 'stop' },
};

/** What a refused step shows (the model is told more, in its own words). */
export const REFUSED_SHOWN = 'Refusé par vous';

export interface StepsListProps {
  steps: StepRecord[];
}

/** The tool calls of an agent reply, each one line that opens on its output. */
export function StepsList({ steps }: StepsListProps) {
  return (
    <div className="steps">
      {steps.map((step) => {
        const label = stepLabel(step);
        const out = step.status === 'denied' ? REFUSED_SHOWN : step.out;
        const failed = FAILED[step.status];
        return (
          <details key={step.id} className={`step ${step.status}`} open={failed !== undefined}>
            <summary title={label}>
              {failed ? (
                <span className="step-failed">
                  <Icon name={failed.icon} small />
                  <span className="step-failed-words">{failed.words}</span>
                </span>
              ) : (
                /* A new dot per status: the web view can keep a stopped blink's last frame on a reused one. */
                <span key={step.status} className="step-dot" aria-hidden="true" />
              )}
              <span className="step-label" dir="auto">
                {label}
              </span>
              {!failed && <span className="sr-only">, {STATUS_WORDS[step.status]}</span>}
            </summary>
            {out !== undefined && (
              <pre tabIndex={0} aria-label={`Résultat de ${label}`} dir="auto">
                {out}
              </pre>
            )}
          </details>
        );
      })}
    </div>
  );
}
