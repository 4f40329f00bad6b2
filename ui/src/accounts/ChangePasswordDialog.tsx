// "Changer le mot de passe": the current password, the new one twice. The account's data key is wrapped
// anew under the new password; the conversations themselves are not touched.
import { useId, useRef, useState, type FormEvent } from 'react';
import { errorText } from '../bridge';
import { Dialog } from '../theme/Dialog';
import { Icon } from '../theme/icons';
import { changePassword } from './accounts';
import { NO_RECOVERY, PASSWORDS_DIFFER } from './AccountScreen';

export const PASSWORD_CHANGED = 'Mot de passe changé.';

export function ChangePasswordDialog({
  userId,
  onClose,
  onChanged,
  fallbackFocus,
}: {
  userId: string;
  onClose: () => void;
  onChanged: () => void;
  fallbackFocus?: () => HTMLElement | null;
}) {
  const headingId = useId();
  const textId = useId();
  const currentRef = useRef<HTMLInputElement>(null);
  const [current, setCurrent] = useState('');
  const [next, setNext] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError('');
    if (next !== confirmation) {
      setError(PASSWORDS_DIFFER);
      return;
    }
    setBusy(true);
    try {
      await changePassword(userId, current, next);
    } catch (failure) {
      setError(errorText(failure));
      setBusy(false);
      return;
    }
    setBusy(false);
    onChanged();
  };

  return (
    <Dialog
      className="modal"
      labelledBy={headingId}
      describedBy={textId}
      initialFocus={currentRef}
      onCancel={() => {
        if (!busy) onClose();
      }}
      fallbackFocus={fallbackFocus}
    >
      <form onSubmit={(event) => void submit(event)} noValidate>
        <div className="modal-icon">
          <Icon name="lock" />
        </div>
        <h2 id={headingId}>Changer le mot de passe</h2>
        <p id={textId}>{NO_RECOVERY}</p>
        <div className="field">
          <label htmlFor="password-current">Mot de passe actuel</label>
          <input
            id="password-current"
            ref={currentRef}
            type="password"
            autoComplete="current-password"
            value={current}
            onChange={(event) => setCurrent(event.target.value)}
          />
        </div>
        <div className="field">
          <label htmlFor="password-next">Nouveau mot de passe</label>
          <input
            id="password-next"
            type="password"
            autoComplete="new-password"
            value={next}
            onChange={(event) => setNext(event.target.value)}
          />
        </div>
        <div className="field">
          <label htmlFor="password-confirmation">Confirmer le nouveau mot de passe</label>
          <input
            id="password-confirmation"
            type="password"
            autoComplete="new-password"
            value={confirmation}
            onChange={(event) => setConfirmation(event.target.value)}
          />
        </div>
        {error && (
          <div className="auth-err" role="alert">
            {error}
          </div>
        )}
        <div className="modal-actions">
          <button type="button" className="btn ghost" onClick={onClose} disabled={busy}>
            Annuler
          </button>
          <button type="submit" className="btn primary" disabled={busy || !current || !next}>
            {busy ? '…' : 'Changer'}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
