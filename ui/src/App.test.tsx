import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { KEYRING_NOT_KEPT, LAST_ACCOUNT_KEY, signOut, signUp } from './accounts/accounts';
import { SESSION_KEY } from './storageKeys';
import { App, REOPENED_NOTICE, takeReopenedNotice } from './App';
import { deferred, installFakeBridge, type FakeBridge } from './bridge/fakeBridge';

let bridge: FakeBridge;
let keyring: Map<string, string>;
// The page loads the other screens' files while the setup screen shows; here their first import (compiling
// them) can take longer than a test waits for a screen.
beforeAll(async () => {
  await Promise.all([import('./chat/MainScreen'), import('./accounts/AccountScreen')]);
});
beforeEach(() => {
  bridge = installFakeBridge()
    .reply('hw_info', { ram_gb: 16, model: 'qwen2.5-coder:7b' })
    .reply('setup_status', { engine: 'ok', ollama_up: true, model_ready: true });
  // The desktop's keyring, as the core's secret commands keep it.
  keyring = new Map<string, string>();
  bridge
    .on('secret_store', (args) => void keyring.set(String(args.name), String(args.secret)))
    .on('secret_lookup', (args) => keyring.get(String(args.name)) ?? null)
    .on('secret_remove', (args) => void keyring.delete(String(args.name)));
});
afterEach(() => bridge.uninstall());

const accountTabs = () => screen.queryByRole('tablist');

describe('root of the page', () => {
  it('shows nothing but the setup screen until the sequence has finished', async () => {
    const hw = deferred();
    bridge.on('hw_info', () => hw.promise);
    await signUp('Ama', 'secret1');
    render(<App />);
    expect(within(screen.getByRole('main')).getByText('Préparation de votre assistant…')).toBeTruthy();
    expect(accountTabs()).toBeNull();
    expect(screen.queryByText('Ama')).toBeNull();
  });

  it('goes from the setup screen straight to the remembered user', async () => {
    await signUp('Ama', 'secret1');
    render(<App />);
    await waitFor(() => expect(screen.getAllByText('Ama').length).toBeGreaterThan(0));
    expect(accountTabs()).toBeNull();
  });

  it('reads each setup step once and leaves the status region quiet once the setup screen is gone', async () => {
    const polite = () => document.querySelector('[aria-live="polite"]')!.textContent;
    const pull = deferred();
    bridge
      .reply('setup_status', { engine: 'ok', ollama_up: true, model_ready: false })
      .on('pull_model', () => pull.promise);
    render(<App />);
    await waitFor(() => expect(polite()).toBe('Téléchargement de votre assistant (une seule fois)…'));
    pull.resolve(undefined);
    expect(await screen.findByRole('tab', { name: 'Connexion' })).toBeTruthy();
    // Emptied as the setup screen goes, which may come a moment after the next screen is drawn.
    await waitFor(() => expect(polite()).toBe(''));
  });

  it('shows the account screen when the session names no account', async () => {
    await signUp('Ama', 'secret1');
    localStorage.setItem(SESSION_KEY, 'f0f0f0f0-0000-4000-8000-000000000000');
    render(<App />);
    expect(await screen.findByRole('tab', { name: 'Connexion' })).toBeTruthy();
  });

  it('signs in, then signs out back to a fresh account screen without running setup again', async () => {
    await signUp('Ama', 'secret1');
    await signOut();
    localStorage.removeItem(LAST_ACCOUNT_KEY);
    expect(keyring.size).toBe(0);
    const before = bridge.names().length;
    render(<App />);
    const user = userEvent.setup();
    await user.type(await screen.findByLabelText("Nom d'utilisateur"), 'ama');
    await user.type(screen.getByLabelText('Mot de passe'), 'secret1{Enter}');
    const signOutButton = await screen.findByRole('button', { name: 'Se déconnecter' });
    expect(accountTabs()).toBeNull();
    expect(localStorage.getItem(SESSION_KEY)).not.toBeNull();
    // Signed in: the account's data key is in the keyring, so a restart stays signed in.
    expect(keyring.size).toBe(1);
    await user.click(signOutButton);
    expect(await screen.findByRole('tab', { name: 'Connexion' })).toBeTruthy();
    // The account that signed out is offered again, as after a restart.
    expect((screen.getByLabelText("Nom d'utilisateur") as HTMLInputElement).value).toBe('Ama');
    expect(document.activeElement).toBe(screen.getByLabelText('Mot de passe'));
    expect(localStorage.getItem(SESSION_KEY)).toBeNull();
    expect(keyring.size).toBe(0);
    // The main screen asks for the engine's settings, description and models; the setup ran once; the password's key was
    // asked of the core (unscripted here, so the page derived it itself); the key went into the keyring at
    // sign-in and out of it at sign-out.
    const calls = bridge
      .names()
      .slice(before)
      .filter((name) => !['settings_get', 'engine_describe', 'list_models'].includes(name));
    expect(calls).toEqual([
      'hw_info',
      'setup_status',
      'setup_status',
      'derive_password_key',
      'secret_store',
      'secret_remove',
    ]);
  });

  it('says on the main screen when the keyring could not keep the key, so the next start asking is no surprise', async () => {
    await signUp('Ama', 'secret1');
    await signOut();
    localStorage.removeItem(LAST_ACCOUNT_KEY);
    bridge.fail('secret_store', 'Le trousseau du bureau (Secret Service) ne répond pas.');
    render(<App />);
    const user = userEvent.setup();
    await user.type(await screen.findByLabelText("Nom d'utilisateur"), 'ama');
    await user.type(screen.getByLabelText('Mot de passe'), 'secret1{Enter}');
    expect(await screen.findByText(KEYRING_NOT_KEPT, { normalizer: (text) => text })).toBeTruthy();
    expect(keyring.size).toBe(0);
  });
});

describe('a page the window reopened', () => {
  afterEach(() => window.history.replaceState(null, '', '/'));

  it('says once that it was reopened, and the address forgets it so a reload does not say it again', () => {
    window.history.replaceState(null, '', '/index.html?reprise=1');
    expect(takeReopenedNotice()).toBe(REOPENED_NOTICE);
    expect(window.location.search).toBe('');
    expect(takeReopenedNotice()).toBe('');
  });
});
