import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { signOut, signUp } from './accounts/accounts';
import { SESSION_KEY } from './storageKeys';
import { App } from './App';
import { deferred, installFakeBridge, type FakeBridge } from './bridge/fakeBridge';

let bridge: FakeBridge;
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
  const keyring = new Map<string, string>();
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

  it('shows the account screen when the session names no account', async () => {
    await signUp('Ama', 'secret1');
    localStorage.setItem(SESSION_KEY, 'f0f0f0f0-0000-4000-8000-000000000000');
    render(<App />);
    expect(await screen.findByRole('tab', { name: 'Connexion' })).toBeTruthy();
  });

  it(
    'signs in, then signs out back to a fresh account screen without running setup again',
    { timeout: 15_000 },
    async () => {
      await signUp('Ama', 'secret1');
      signOut();
      render(<App />);
      const user = userEvent.setup();
      await user.type(await screen.findByLabelText("Nom d'utilisateur"), 'ama');
      await user.type(screen.getByLabelText('Mot de passe'), 'secret1{Enter}');
      const signOutButton = await screen.findByRole('button', { name: 'Se déconnecter' }, { timeout: 5000 });
      expect(accountTabs()).toBeNull();
      expect(localStorage.getItem(SESSION_KEY)).not.toBeNull();
      await user.click(signOutButton);
      expect(await screen.findByRole('tab', { name: 'Connexion' })).toBeTruthy();
      expect((screen.getByLabelText("Nom d'utilisateur") as HTMLInputElement).value).toBe('');
      expect(localStorage.getItem(SESSION_KEY)).toBeNull();
      // The main screen asks for the engine's settings and models; the setup ran once.
      const setupCalls = bridge.names().filter((name) => name !== 'settings_get' && name !== 'list_models');
      expect(setupCalls).toEqual(['hw_info', 'setup_status', 'setup_status']);
    },
  );
});
