// Sign-in and sign-up form shown when nobody is signed in.
import { useState, type FormEvent } from 'react';
import { errorText } from '../bridge';
import { Icon, ProductSymbol } from '../theme';
import { accountsExist, signIn, signUp, type SignedInUser } from './accounts';
import '../setup/auth.css';
import './accounts.css';

export const PASSWORDS_DIFFER = 'Les mots de passe ne correspondent pas.';

type Tab = 'login' | 'signup';

export function AccountScreen({ onSignedIn }: { onSignedIn: (user: SignedInUser) => void }) {
  const [tab, setTab] = useState<Tab>(() => (accountsExist() ? 'login' : 'signup'));
  const [name, setName] = useState('');
  const [password, setPassword] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);

  const choose = (next: Tab) => {
    setTab(next);
    setError('');
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError('');
    if (tab === 'signup' && password !== confirmation) {
      setError(PASSWORDS_DIFFER);
      return;
    }
    setBusy(true);
    let user: SignedInUser | null = null;
    try {
      user = await (tab === 'signup' ? signUp : signIn)(name, password);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      // The password is not kept once it has been tried.
      setPassword('');
      setConfirmation('');
      setBusy(false);
    }
    if (user) onSignedIn(user);
  };

  const signup = tab === 'signup';
  return (
    <div className="auth">
      <form className="auth-card" onSubmit={submit} noValidate>
        <ProductSymbol className="logo-lg" />
        <h1 className="auth-title">ZUMLI AI</h1>
        <p className="auth-sub">Votre IA. Votre machine. Votre contrôle.</p>
        <div className="tabs" role="tablist">
          <button
            type="button"
            role="tab"
            aria-selected={!signup}
            className={signup ? '' : 'on'}
            onClick={() => choose('login')}
          >
            Connexion
          </button>
          <button
            type="button"
            role="tab"
            aria-selected={signup}
            className={signup ? 'on' : ''}
            onClick={() => choose('signup')}
          >
            Créer un compte
          </button>
        </div>
        <label className="field">
          Nom d'utilisateur
          <input
            type="text"
            autoFocus
            autoComplete="username"
            value={name}
            onChange={(event) => setName(event.target.value)}
          />
        </label>
        <label className="field">
          Mot de passe
          <input
            type="password"
            autoComplete={signup ? 'new-password' : 'current-password'}
            value={password}
            onChange={(event) => setPassword(event.target.value)}
          />
        </label>
        {signup && (
          <label className="field">
            Confirmer le mot de passe
            <input
              type="password"
              autoComplete="new-password"
              value={confirmation}
              onChange={(event) => setConfirmation(event.target.value)}
            />
          </label>
        )}
        {error && (
          <div className="auth-err" role="alert">
            {error}
          </div>
        )}
        <button type="submit" className="auth-submit" disabled={busy || !name.trim() || !password}>
          {busy ? '…' : signup ? 'Créer mon compte' : 'Se connecter'}
        </button>
        <p className="auth-note">
          <Icon name="lock" small /> Compte local : vos données restent sur cet ordinateur.
        </p>
      </form>
    </div>
  );
}
