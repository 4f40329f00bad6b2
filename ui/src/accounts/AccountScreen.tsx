// Sign-in and sign-up form shown when nobody is signed in.
import { useRef, useState, type FormEvent, type KeyboardEvent } from 'react';
import { errorText } from '../bridge';
import { Icon, ProductSymbol } from '../theme';
import { frenchSpacing } from '../theme/typography';
import {
  accountsExist,
  lastAccountName,
  NAME_TAKEN,
  NAME_TOO_SHORT,
  signIn,
  signUp,
  WRONG_CREDENTIALS,
  type ResumeReason,
  type SignedInUser,
} from './accounts';
import '../theme/auth.css';
import './accounts.css';

export const PASSWORDS_DIFFER = 'Les mots de passe ne correspondent pas.';
export const NAME_RULE = 'Au moins 2 caractères.';
export const PASSWORD_RULE = 'Au moins 6 caractères.';
export const CHECKING_TEXT = 'Vérification…';
export const CREATING_TEXT = 'Création…';
/** Said while the password is stretched (about a quarter of a second, longer on a slow machine). */
export const PROGRESS_TEXT = 'Protection de vos conversations par votre mot de passe en cours…';
export const NO_RECOVERY = 'Sans ce mot de passe, vos conversations ne pourront pas être relues.';

/** Why the remembered account is asked its password, shown above the form. */
export const RESUME_NOTICES: Record<ResumeReason, string> = {
  keyring:
    "Votre trousseau n'est pas disponible\u202f: saisissez votre mot de passe pour ouvrir vos conversations.",
  forgotten: 'Saisissez votre mot de passe pour ouvrir vos conversations.',
  upgrade:
    'Vos conversations vont être chiffrées sur cet ordinateur : saisissez votre mot de passe pour les ouvrir.',
};

/** The remembered account whose password is needed to open its conversations. */
export interface ResumeRequest {
  name: string;
  reason: ResumeReason;
}

type Tab = 'login' | 'signup';
type Field = 'name' | 'password' | 'confirmation';

const TABS: { id: Tab; label: string }[] = [
  { id: 'login', label: 'Connexion' },
  { id: 'signup', label: 'Créer un compte' },
];

/** The field a failure is about, and the password fields it empties (the others are kept). */
function faultOf(message: string): { field: Field; clear: Field[] } {
  switch (message) {
    case NAME_TOO_SHORT:
    case NAME_TAKEN:
      return { field: 'name', clear: [] };
    case PASSWORDS_DIFFER:
      return { field: 'confirmation', clear: ['confirmation'] };
    case WRONG_CREDENTIALS:
      return { field: 'password', clear: ['password'] };
    default:
      // A password that has been tried is not kept.
      return { field: 'password', clear: ['password', 'confirmation'] };
  }
}

export function AccountScreen({
  onSignedIn,
  resume,
}: {
  onSignedIn: (user: SignedInUser) => void;
  resume?: ResumeRequest;
}) {
  const [tab, setTab] = useState<Tab>(() => (resume || accountsExist() ? 'login' : 'signup'));
  // The account met last (at a restart, or just signed out) is offered again: only its password is typed.
  const [remembered] = useState(() => resume?.name ?? (accountsExist() ? lastAccountName() : ''));
  const [name, setName] = useState(remembered);
  const [password, setPassword] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [error, setError] = useState('');
  const [faulty, setFaulty] = useState<Field | null>(null);
  const [busy, setBusy] = useState(false);
  const tabRefs = useRef<Record<Tab, HTMLButtonElement | null>>({ login: null, signup: null });
  const fieldRefs = useRef<Record<Field, HTMLInputElement | null>>({
    name: null,
    password: null,
    confirmation: null,
  });

  const choose = (next: Tab) => {
    setTab(next);
    setError('');
    setFaulty(null);
  };

  const onTabKey = (event: KeyboardEvent<HTMLDivElement>) => {
    const index = TABS.findIndex((t) => t.id === tab);
    const moves: Record<string, number> = {
      ArrowRight: index + 1,
      ArrowLeft: index - 1,
      Home: 0,
      End: TABS.length - 1,
    };
    if (!(event.key in moves)) return;
    event.preventDefault();
    const next = TABS[(moves[event.key] + TABS.length) % TABS.length].id;
    choose(next);
    tabRefs.current[next]?.focus();
  };

  const fail = (message: string) => {
    const { field, clear } = faultOf(message);
    setError(message);
    setFaulty(field);
    if (clear.includes('password')) setPassword('');
    if (clear.includes('confirmation')) setConfirmation('');
    fieldRefs.current[field]?.focus();
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError('');
    setFaulty(null);
    if (tab === 'signup' && password !== confirmation) {
      fail(PASSWORDS_DIFFER);
      return;
    }
    setBusy(true);
    let user: SignedInUser | null = null;
    try {
      user = await (tab === 'signup' ? signUp : signIn)(name, password);
    } catch (failure) {
      fail(errorText(failure));
    } finally {
      setBusy(false);
    }
    if (user) onSignedIn(user);
  };

  const signup = tab === 'signup';
  const described = (field: Field, rule?: string) =>
    [rule, faulty === field ? 'account-error' : undefined].filter(Boolean).join(' ') || undefined;
  return (
    <main className="auth">
      <form className="auth-card" onSubmit={submit} noValidate>
        <ProductSymbol className="logo-lg" />
        <h1 className="auth-title">ZUMLI AI</h1>
        <p className="auth-sub">Votre IA. Votre machine. Votre contrôle.</p>
        <div className="tabs" role="tablist" aria-label="Compte" onKeyDown={onTabKey}>
          {TABS.map(({ id, label }) => (
            <button
              key={id}
              ref={(el) => {
                tabRefs.current[id] = el;
              }}
              id={`account-tab-${id}`}
              type="button"
              role="tab"
              aria-selected={tab === id}
              aria-controls="account-panel"
              tabIndex={tab === id ? 0 : -1}
              className={tab === id ? 'on' : ''}
              onClick={() => {
                choose(id);
                fieldRefs.current.name?.focus();
              }}
            >
              {label}
            </button>
          ))}
        </div>
        {resume && tab === 'login' && (
          <p className="auth-notice" role="status">
            {frenchSpacing(RESUME_NOTICES[resume.reason])}
          </p>
        )}
        <div className="tab-panel" id="account-panel" role="tabpanel" aria-labelledby={`account-tab-${tab}`}>
          <div className="field">
            <label htmlFor="account-name">Nom d'utilisateur</label>
            <input
              id="account-name"
              ref={(el) => {
                fieldRefs.current.name = el;
              }}
              type="text"
              autoFocus={remembered === ''}
              autoComplete="username"
              aria-invalid={faulty === 'name' || undefined}
              aria-describedby={described('name', signup ? 'account-name-rule' : undefined)}
              value={name}
              onChange={(event) => setName(event.target.value)}
            />
            {signup && (
              <p className="field-rule" id="account-name-rule">
                {NAME_RULE}
              </p>
            )}
          </div>
          <div className="field">
            <label htmlFor="account-password">Mot de passe</label>
            <input
              id="account-password"
              ref={(el) => {
                fieldRefs.current.password = el;
              }}
              type="password"
              autoFocus={remembered !== ''}
              autoComplete={signup ? 'new-password' : 'current-password'}
              aria-invalid={faulty === 'password' || undefined}
              aria-describedby={described(
                'password',
                signup ? 'account-password-rule account-no-recovery' : undefined,
              )}
              value={password}
              onChange={(event) => setPassword(event.target.value)}
            />
            {signup && (
              <>
                <p className="field-rule" id="account-password-rule">
                  {PASSWORD_RULE}
                </p>
                <p className="field-rule field-warning" id="account-no-recovery">
                  {NO_RECOVERY}
                </p>
              </>
            )}
          </div>
          {signup && (
            <div className="field">
              <label htmlFor="account-confirmation">Confirmer le mot de passe</label>
              <input
                id="account-confirmation"
                ref={(el) => {
                  fieldRefs.current.confirmation = el;
                }}
                type="password"
                autoComplete="new-password"
                aria-invalid={faulty === 'confirmation' || undefined}
                aria-describedby={described('confirmation')}
                value={confirmation}
                onChange={(event) => setConfirmation(event.target.value)}
              />
            </div>
          )}
          {error && (
            <div className="auth-err" role="alert" id="account-error">
              {error}
            </div>
          )}
          <button
            type="submit"
            className="auth-submit"
            disabled={busy || !name.trim() || !password}
            aria-busy={busy}
            aria-describedby={busy ? 'account-progress' : undefined}
          >
            {busy && <span className="spinner" aria-hidden="true" />}
            {busy ? (signup ? CREATING_TEXT : CHECKING_TEXT) : signup ? 'Créer mon compte' : 'Se connecter'}
          </button>
          <p className="auth-progress" id="account-progress" role="status" aria-live="polite">
            {busy ? PROGRESS_TEXT : ''}
          </p>
        </div>
        <p className="auth-note">
          <Icon name="lock" small /> {frenchSpacing('Compte local : vos données restent sur cet ordinateur.')}
        </p>
      </form>
    </main>
  );
}
