// Shown on every page load until the engine and the model are ready.
import { useEffect, useRef, useState } from 'react';
import { errorText, isCancelled } from '../bridge';
import { DetailsDisclosure, splitDetails } from '../theme/ErrorDetails';
import { ProductSymbol } from '../theme';
import { SettingsDialog } from '../settings/SettingsDialog';
import { announce } from '../theme/Announcer';
import {
  REMOTE_SILENT_HINT,
  RemoteEngineSilent,
  runStartSequence,
  STATUS_PREPARING,
  type StartResult,
} from './startSequence';
import '../theme/auth.css';

export const RETRY = 'Réessayer';
export const CANCEL = 'Annuler';
export const CANCELLED_TEXT = 'Téléchargement annulé. « Réessayer » le reprend là où il s’est arrêté.';
const STATUS_ID = 'setup-status';
/** Bar fill while no percentage is known. */
const IDLE_FILL = 4;

export function SetupScreen({ onReady }: { onReady: (result: StartResult) => void }) {
  const [status, setStatus] = useState(STATUS_PREPARING);
  const [progress, setProgress] = useState<number | null>(null);
  const [detail, setDetail] = useState<string | null>(null);
  const [error, setError] = useState('');
  const [remoteSilent, setRemoteSilent] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [attempt, setAttempt] = useState(0);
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
    const run = async () => {
      setError('');
      setRemoteSilent(false);
      return runStartSequence(
        { status: setStatus, progress: setProgress, detail: setDetail },
        controller.signal,
      );
    };
    run().then(
      (result) => ready.current(result),
      (failure: unknown) => {
        setDetail(null);
        setRemoteSilent(failure instanceof RemoteEngineSilent);
        setError(isCancelled(failure) ? CANCELLED_TEXT : errorText(failure));
      },
    );
  }, [attempt]);

  useEffect(() => announce(status), [status]);

  const retry = () => {
    running.current = false;
    setAttempt((count) => count + 1);
  };

  const failure = splitDetails(error);
  return (
    <main className="auth">
      <div className="auth-card">
        <ProductSymbol className="logo-lg" />
        <h1 className="auth-title">ZUMLI AI</h1>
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
        {detail !== null && <p className="auth-note download-detail">{detail}</p>}
        {!error && progress !== null && (
          <button type="button" className="auth-cancel" onClick={() => stop.current?.abort()}>
            {CANCEL}
          </button>
        )}
        {error && (
          <>
            <div className="auth-err" role="alert">
              {failure.shown}
              {remoteSilent && <div className="auth-err-hint">{REMOTE_SILENT_HINT}</div>}
            </div>
            {failure.details !== null && <DetailsDisclosure details={failure.details} />}
            <button type="button" className="auth-submit" onClick={retry}>
              {RETRY}
            </button>
            {remoteSilent && (
              <button type="button" className="auth-link" onClick={() => setSettingsOpen(true)}>
                Paramètres
              </button>
            )}
          </>
        )}
        {settingsOpen && <SettingsDialog onClose={() => setSettingsOpen(false)} />}
      </div>
    </main>
  );
}
