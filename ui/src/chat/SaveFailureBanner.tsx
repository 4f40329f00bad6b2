// Stays above the thread while the conversations cannot be stored, with a way to try again at once.
import { saveFailureText } from '../store/saveFailure';

export function SaveFailureBanner({ cause, onRetry }: { cause: string; onRetry: () => void }) {
  return (
    <div className="save-banner" role="alert">
      <span>{saveFailureText(cause)}</span>
      <button type="button" className="save-retry" onClick={onRetry}>
        Réessayer
      </button>
    </div>
  );
}
