// Shown on every page load until the engine and the model are ready.
import { useEffect, useRef, useState } from 'react';
import { errorText, isCancelled } from '../bridge';
import { DetailsDisclosure, splitDetails } from '../theme/ErrorDetails';
import { ProductSymbol } from '../theme';
import { frenchSpacing } from '../theme/typography';
import { QuestionDialog } from '../theme/QuestionDialog';
import { SettingsDialog } from '../settings/SettingsDialog';
import { announce, quiet } from '../theme/Announcer';
import {
  KEY_PROBLEM,
  RemoteEngineSilent,
  runStartSequence,
  STATUS_PREPARING,
  type StartResult,
} from './startSequence';
import '../theme/auth.css';

export const RETRY = 'Réessayer';
export const CANCEL = 'Annuler';
export const CANCELLED_TEXT = 'Téléchargement annulé. « Réessayer » le reprend là où il s’est arrêté.';
export const FAILED_HEADING = 'La préparation de votre assistant s’est arrêtée.';
export const RETRYING = 'Nouvel essai…';
export const USE_OTHER_ENGINE = 'Utiliser un moteur sur un autre ordinateur…';

/** Under the failure of a second or later attempt, so a retry that fails again the same way is seen. */
export function attemptText(attempt: number, at: Date): string {
  const time = at.toLocaleTimeString('fr-FR', { hour: '2-digit', minute: '2-digit', second: '2-digit' });
  return `Essai n° ${attempt + 1}, à ${time}.`;
}
/** "Étape : Installation du moteur IA…" and "Moteur IA : http://127.0.0.1:11434" when known; null: nothing. */
export function failureContext(step: string, address: string): string | null {
  const lines = [];
  if (step !== '') lines.push(frenchSpacing(`Étape : ${step.replace(/…$/, '')}`));
  if (address !== '') lines.push(frenchSpacing(`Moteur IA : ${address}`));
  return lines.length === 0 ? null : lines.join('\n');
}

const STATUS_ID = 'setup-status';

/** Bar fill while no percentage is known. */
const IDLE_FILL = 4;

export function SetupScreen({ onReady }: { onReady: (result: StartResult) => void }) {
  const [status, setStatus] = useState(STATUS_PREPARING);
  const [progress, setProgress] = useState<number | null>(null);
  const [detail, setDetail] = useState<string | null>(null);
  const [error, setError] = useState('');
  // Set when the engine is another machine's or a server: what to check there.
  const [remoteHint, setRemoteHint] = useState<string | null>(null);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [question, setQuestion] = useState<{ text: string; answer: (yes: boolean) => void } | null>(null);
  const [attempt, setAttempt] = useState(0);
  /** The step that was running when the sequence failed, kept for the details. */
  const [failedStep, setFailedStep] = useState('');
  const [failedAt, setFailedAt] = useState<Date | null>(null);
  const [engineAddress, setEngineAddress] = useState('');
  const statusRef = useRef(STATUS_PREPARING);
  const running = useRef(false);
  const stop = useRef<AbortController | null>(null);
  const ready = useRef(onReady);

  useEffect(() => {
    ready.current = onReady;
  }, [onReady]);

  useEffect(() => {
    // The start hook may fire twice for one attempt; only the first one runs the sequence.
    if (running.current) return;
    running.current = true;
    const controller = new AbortController();
    stop.current = controller;
    const showStatus = (text: string) => {
      statusRef.current = text;
      setStatus(text);
    };
    const run = async () => {
      setError('');
      setRemoteHint(null);
      setProgress(null);
      showStatus(attempt === 0 ? STATUS_PREPARING : RETRYING);
      const confirm = (text: string) =>
        new Promise<boolean>((resolve) => {
          const answer = (yes: boolean) => {
            setQuestion(null);
            resolve(yes);
          };
          controller.signal.addEventListener('abort', () => answer(false), { once: true });
          setQuestion({ text, answer });
        });
      return runStartSequence(
        { status: showStatus, progress: setProgress, detail: setDetail, confirm, engine: setEngineAddress },
        controller.signal,
      );
    };
    run().then(
      (result) => ready.current(result),
      (failure: unknown) => {
        setDetail(null);
        setProgress(null);
        setFailedStep(statusRef.current);
        setFailedAt(new Date());
        setRemoteHint(failure instanceof RemoteEngineSilent ? failure.hint : null);
        setError(isCancelled(failure) ? CANCELLED_TEXT : errorText(failure));
      },
    );
  }, [attempt]);

  // Each step is read once; the last one is taken away with the screen, which is over once it goes.
  const announced = useRef('');
  useEffect(() => {
    if (error || announced.current === status) return;
    announced.current = status;
    announce(status);
  }, [status, error]);
  useEffect(() => () => quiet(announced.current), []);

  const retry = () => {
    running.current = false;
    setAttempt((count) => count + 1);
  };

  // Saving a reachable engine elsewhere carries the start sequence on with it.
  const onEngineSaved = () => {
    setSettingsOpen(false);
    retry();
  };

  const failure = splitDetails(error);
  const cancelled = error === CANCELLED_TEXT;
  // The technical text: the core's own details, or else what the sentence does not say already — the step
  // that failed and the engine's address (never the sentence again).
  const details = failure.details ?? (cancelled ? null : failureContext(failedStep, engineAddress));
  return (
    <main className="auth">
      <div className="auth-card auth-card-first">
        <ProductSymbol className="logo-lg" />
        <h1 className="auth-title">ZUMLI AI</h1>
        {error ? (
          <p className="auth-sub" id={STATUS_ID}>
            {cancelled ? 'Téléchargement en pause.' : FAILED_HEADING}
          </p>
        ) : (
          <>
            <p className="auth-sub" id={STATUS_ID}>
              {status}
            </p>
            {/* Without a known percentage the bar is indeterminate: no value is given. */}
            <div
              className="bar"
              role="progressbar"
              aria-labelledby={STATUS_ID}
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={progress ?? undefined}
              aria-valuetext={progress === null ? undefined : `${progress} %`}
            >
              <div style={{ width: `${progress ?? IDLE_FILL}%` }} />
            </div>
            {progress !== null && (
              <p className="auth-note" aria-hidden="true">
                {progress} %
              </p>
            )}
          </>
        )}
        {!error && detail !== null && <p className="auth-note download-detail">{detail}</p>}
        {!error && progress !== null && (
          <button type="button" className="auth-cancel" onClick={() => stop.current?.abort()}>
            {CANCEL}
          </button>
        )}
        {error && (
          <>
            <div className="auth-err" role="alert">
              {failure.shown}
              {remoteHint !== null && <div className="auth-err-hint">{remoteHint}</div>}
            </div>
            {attempt > 0 && failedAt !== null && (
              <p className="auth-note">{attemptText(attempt, failedAt)}</p>
            )}
            {details !== null && <DetailsDisclosure details={details} />}
            <button type="button" className="auth-submit" onClick={retry}>
              {RETRY}
            </button>
            <button type="button" className="auth-link" onClick={() => setSettingsOpen(true)}>
              {remoteHint !== null ? 'Paramètres' : USE_OTHER_ENGINE}
            </button>
          </>
        )}
        {question && (
          <QuestionDialog question={question.text} answer={question.answer} confirm="Télécharger" />
        )}
        {settingsOpen && (
          <SettingsDialog
            onClose={() => setSettingsOpen(false)}
            onSaved={onEngineSaved}
            startAt={KEY_PROBLEM.test(failure.shown) ? 'key' : 'remote'}
          />
        )}
      </div>
    </main>
  );
}
