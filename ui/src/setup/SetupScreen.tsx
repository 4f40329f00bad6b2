// Shown on every page load until the engine and the model are ready.
import { useEffect, useRef, useState } from 'react';
import { errorText } from '../bridge';
import { ProductSymbol } from '../theme';
import { SettingsDialog } from '../settings/SettingsDialog';
import {
  REMOTE_SILENT_HINT,
  RemoteEngineSilent,
  runStartSequence,
  STATUS_PREPARING,
  type StartResult,
} from './startSequence';
import './auth.css';

export const RETRY = 'Réessayer';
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
  const ready = useRef(onReady);

  useEffect(() => {
    ready.current = onReady;
  }, [onReady]);

  useEffect(() => {
    // The start hook may fire twice for one attempt; only the first one runs the sequence.
    if (running.current) return;
    running.current = true;
    const run = async () => {
      setError('');
      setRemoteSilent(false);
      return runStartSequence({ status: setStatus, progress: setProgress, detail: setDetail });
    };
    run().then(
      (result) => ready.current(result),
      (failure: unknown) => {
        setDetail(null);
        setRemoteSilent(failure instanceof RemoteEngineSilent);
        setError(errorText(failure));
      },
    );
  }, [attempt]);

  const retry = () => {
    running.current = false;
    setAttempt((count) => count + 1);
  };

  return (
    <div className="auth">
      <div className="auth-card">
        <ProductSymbol className="logo-lg" />
        <h1 className="auth-title">ZUMLI AI</h1>
        <p className="auth-sub">{status}</p>
        <div className="bar">
          <div style={{ width: `${progress ?? IDLE_FILL}%` }} />
        </div>
        {progress !== null && <p className="auth-note">{progress} %</p>}
        {detail !== null && <p className="auth-note download-detail">{detail}</p>}
        {error && (
          <>
            <div className="auth-err" role="alert">
              {error}
              {remoteSilent && <div className="auth-err-hint">{REMOTE_SILENT_HINT}</div>}
            </div>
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
    </div>
  );
}
