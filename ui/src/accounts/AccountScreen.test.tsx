import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred } from '../bridge/fakeBridge';
import { AccountScreen, NAME_RULE, PASSWORD_RULE, PASSWORDS_DIFFER, PROGRESS_TEXT } from './AccountScreen';
import {
  LAST_ACCOUNT_KEY,
  NAME_TAKEN,
  NAME_TOO_SHORT,
  PASSWORD_TOO_SHORT,
  signOut,
  signUp,
  WRONG_CREDENTIALS,
} from './accounts';
import { USERS_KEY } from '../storageKeys';

afterEach(() => vi.restoreAllMocks());

function show() {
  const onSignedIn = vi.fn();
  render(<AccountScreen onSignedIn={onSignedIn} />);
  const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
  const submit = () =>
    screen.getByRole('button', {
      name: /Créer mon compte|Se connecter|Création…|Vérification…/,
    }) as HTMLButtonElement;
  return { onSignedIn, field, submit };
}

/** Alice's account exists on this machine, and nobody signed out of this page (the name field starts empty). */
async function withAlice() {
  const alice = await signUp('Alice', 'secret1');
  await signOut();
  localStorage.removeItem(LAST_ACCOUNT_KEY);
  return alice;
}

describe('account screen', () => {
  it('after a sign-out offers that account again, as after a restart: only its password is typed', async () => {
    await signUp('Kofi', 'secret1');
    await signUp('Alice', 'secret1');
    await signOut();
    const { field } = show();
    expect(field("Nom d'utilisateur").value).toBe('Alice');
    expect(document.activeElement).toBe(field('Mot de passe'));
  });

  it('opens on "Créer un compte" without accounts, with the name field focused', () => {
    const { field, submit } = show();
    expect(screen.getByRole('tab', { name: 'Créer un compte' }).className).toBe('on');
    expect(screen.getByRole('tab', { name: 'Connexion' }).className).toBe('');
    expect(document.activeElement).toBe(field("Nom d'utilisateur"));
    expect(field("Nom d'utilisateur").autocomplete).toBe('username');
    expect(field('Mot de passe').autocomplete).toBe('new-password');
    expect(field('Confirmer le mot de passe').autocomplete).toBe('new-password');
    expect(submit().textContent).toBe('Créer mon compte');
    expect(screen.getByText('Votre IA. Votre machine. Votre contrôle.')).toBeTruthy();
    expect(document.querySelector('.auth-note')!.textContent).toBe(
      ' Compte local\u202f: vos données restent sur cet ordinateur.',
    );
    // The rules are given before any attempt, and read with their field.
    expect(field("Nom d'utilisateur").getAttribute('aria-describedby')).toBe('account-name-rule');
    expect(screen.getByText(NAME_RULE).id).toBe('account-name-rule');
    expect(field('Mot de passe').getAttribute('aria-describedby')).toBe(
      'account-password-rule account-no-recovery',
    );
    expect(screen.getByText(PASSWORD_RULE).id).toBe('account-password-rule');
    expect(screen.getByRole('main')).toBeTruthy();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('ZUMLI AI');
  });

  it('opens on "Connexion" once an account exists, without a confirmation field', async () => {
    await withAlice();
    const { field, submit } = show();
    expect(screen.getByRole('tab', { name: 'Connexion' }).className).toBe('on');
    expect(screen.queryByLabelText('Confirmer le mot de passe')).toBeNull();
    expect(field('Mot de passe').autocomplete).toBe('current-password');
    expect(submit().textContent).toBe('Se connecter');
  });

  it('enables the button only with a non-blank name and a password', async () => {
    const { field, submit } = show();
    const user = userEvent.setup();
    expect(submit().disabled).toBe(true);
    await user.type(field("Nom d'utilisateur"), '   ');
    await user.type(field('Mot de passe'), 'x');
    expect(submit().disabled).toBe(true);
    await user.type(field("Nom d'utilisateur"), 'A');
    expect(submit().disabled).toBe(false);
    await user.clear(field('Mot de passe'));
    expect(submit().disabled).toBe(true);
  });

  it('refuses a mismatched confirmation without hashing anything', async () => {
    const derive = vi.spyOn(crypto.subtle, 'deriveBits');
    const { field, onSignedIn } = show();
    const user = userEvent.setup();
    await user.type(field("Nom d'utilisateur"), 'Ama');
    await user.type(field('Mot de passe'), 'secret1');
    await user.type(field('Confirmer le mot de passe'), 'secret2{Enter}');
    expect(screen.getByRole('alert').textContent).toBe(PASSWORDS_DIFFER);
    expect(derive).not.toHaveBeenCalled();
    expect(localStorage.getItem(USERS_KEY)).toBeNull();
    expect(onSignedIn).not.toHaveBeenCalled();
  });

  it('signs up with Enter, showing its work while busy, and hands over the trimmed name', async () => {
    const hashing = deferred<ArrayBuffer>();
    const realDerive = crypto.subtle.deriveBits.bind(crypto.subtle);
    vi.spyOn(crypto.subtle, 'deriveBits').mockImplementation(async (...args) => {
      await hashing.promise;
      return realDerive(...args);
    });
    const { field, submit, onSignedIn } = show();
    const user = userEvent.setup();
    await user.type(field("Nom d'utilisateur"), '  Ama ');
    await user.type(field('Mot de passe'), 'secret1');
    await user.type(field('Confirmer le mot de passe'), 'secret1{Enter}');
    await waitFor(() => expect(submit().textContent).toBe('Création…'));
    expect(submit().getAttribute('aria-busy')).toBe('true');
    expect(screen.getByRole('status').textContent).toBe(PROGRESS_TEXT);
    expect(submit().disabled).toBe(true);
    hashing.resolve(new ArrayBuffer(0));
    await waitFor(() => expect(onSignedIn).toHaveBeenCalledTimes(1));
    expect(onSignedIn.mock.calls[0][0]).toEqual({ id: expect.any(String), name: 'Ama' });
  });

  it('signs in with other letter case and hands over the stored name', async () => {
    const alice = await withAlice();
    const { field, onSignedIn } = show();
    const user = userEvent.setup();
    await user.type(field("Nom d'utilisateur"), 'ALICE');
    await user.type(field('Mot de passe'), 'secret1{Enter}');
    await waitFor(() => expect(onSignedIn).toHaveBeenCalledWith({ id: alice.id, name: 'Alice' }));
  });

  const NAME = "Nom d'utilisateur";
  const PASSWORD = 'Mot de passe';
  const CONFIRMATION = 'Confirmer le mot de passe';
  it.each([
    // tab, name, password, confirmation, failure, faulty field, [password, confirmation] kept afterwards
    ['login', 'Nobody', 'secret1', '', WRONG_CREDENTIALS, PASSWORD, ['', '']],
    ['login', 'Alice', 'wrong-one', '', WRONG_CREDENTIALS, PASSWORD, ['', '']],
    ['signup', 'alice', 'secret1', 'secret1', NAME_TAKEN, NAME, ['secret1', 'secret1']],
    ['signup', 'A', 'secret1', 'secret1', NAME_TOO_SHORT, NAME, ['secret1', 'secret1']],
    ['signup', 'Kofi', 'short', 'short', PASSWORD_TOO_SHORT, PASSWORD, ['', '']],
    ['signup', 'Kofi', 'secret1', 'secret2', PASSWORDS_DIFFER, CONFIRMATION, ['secret1', '']],
  ])(
    'on %s with %s/%s shows the failure on its field and empties only the passwords it is about',
    async (tab, name, password, confirmation, message, faulty, kept) => {
      await withAlice();
      const { field, submit, onSignedIn } = show();
      const user = userEvent.setup();
      if (tab === 'signup') await user.click(screen.getByRole('tab', { name: 'Créer un compte' }));
      await user.type(field(NAME), name);
      await user.type(field(PASSWORD), password);
      if (tab === 'signup') await user.type(field(CONFIRMATION), confirmation);
      await user.click(submit());
      const alert = await screen.findByRole('alert');
      expect(alert.textContent).toBe(message);
      expect(field(NAME).value).toBe(name);
      expect(field(PASSWORD).value).toBe(kept[0]);
      if (tab === 'signup') expect(field(CONFIRMATION).value).toBe(kept[1]);
      expect(document.activeElement).toBe(field(faulty));
      expect(field(faulty).getAttribute('aria-invalid')).toBe('true');
      expect(field(faulty).getAttribute('aria-describedby')).toContain(alert.id);
      expect(onSignedIn).not.toHaveBeenCalled();
    },
  );

  it('follows the tabs pattern: arrows, Home and End move between tabs, a click goes to the first field', async () => {
    const { field } = show();
    const user = userEvent.setup();
    const login = screen.getByRole('tab', { name: 'Connexion' });
    const signupTab = screen.getByRole('tab', { name: 'Créer un compte' });
    const panel = screen.getByRole('tabpanel');
    expect(panel.getAttribute('aria-labelledby')).toBe(signupTab.id);
    expect([login.tabIndex, signupTab.tabIndex]).toEqual([-1, 0]);

    signupTab.focus();
    await user.keyboard('{ArrowRight}');
    expect(document.activeElement).toBe(login);
    expect(login.getAttribute('aria-selected')).toBe('true');
    expect(panel.getAttribute('aria-labelledby')).toBe(login.id);
    expect(screen.queryByLabelText(CONFIRMATION)).toBeNull();
    await user.keyboard('{End}');
    expect(document.activeElement).toBe(signupTab);
    await user.keyboard('{Home}');
    expect(document.activeElement).toBe(login);
    await user.keyboard('{ArrowLeft}');
    expect(document.activeElement).toBe(signupTab);
    expect([login.tabIndex, signupTab.tabIndex]).toEqual([-1, 0]);

    await user.click(login);
    expect(document.activeElement).toBe(field(NAME));
    expect(login.getAttribute('aria-selected')).toBe('true');
  });

  it('switching tabs clears the error and keeps the fields', async () => {
    await withAlice();
    const { field } = show();
    const user = userEvent.setup();
    await user.click(screen.getByRole('tab', { name: 'Créer un compte' }));
    await user.type(field("Nom d'utilisateur"), 'Kofi');
    await user.type(field('Mot de passe'), 'secret1');
    await user.type(field('Confirmer le mot de passe'), 'other{Enter}');
    expect(screen.getByRole('alert')).toBeTruthy();
    await user.click(screen.getByRole('tab', { name: 'Connexion' }));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByRole('tab', { name: 'Connexion' }).className).toBe('on');
    expect(field("Nom d'utilisateur").value).toBe('Kofi');
    expect(field('Mot de passe').value).toBe('secret1');
  });
});
