// Root of the page: the setup screen until the engine is ready, then the signed-in user's main screen or
// the account screen. Only the setup screen is in the first script: the other two screens (and the Markdown,
// agent and attachment code they carry) load from their own files while it shows, so the first screen paints
// sooner.
import { lazy, startTransition, Suspense, useCallback, useEffect, useState } from 'react';
import {
  resumeSession,
  signOut,
  takeSignInNotice,
  type Resumed,
  type SignedInUser,
} from './accounts/accounts';
import { SetupScreen } from './setup/SetupScreen';
import type { StartResult } from './setup/startSequence';
import { Announcer } from './theme/Announcer';

/** Said when the window reopened the page after its process ended unexpectedly. */
export const REOPENED_NOTICE =
  'L’affichage de ZUMLI AI s’est arrêté de façon inattendue et a été rouvert\u202f: vos conversations enregistrées sont intactes.';

/** Whether the window reopened this page (`?reprise=1`); the address then forgets it, so a reload does not. */
function takeReopenedNotice(): string {
  if (typeof window === 'undefined') return '';
  if (new URLSearchParams(window.location.search).get('reprise') !== '1') return '';
  window.history.replaceState(null, '', window.location.pathname);
  return REOPENED_NOTICE;
}

// Read once, when the page's script starts.
const reopenedAtStart = takeReopenedNotice();

let mainScreenModule: Promise<typeof import('./chat/MainScreen')> | undefined;
let accountScreenModule: Promise<typeof import('./accounts/AccountScreen')> | undefined;
const loadMainScreen = () => (mainScreenModule ??= import('./chat/MainScreen'));
const loadAccountScreen = () => (accountScreenModule ??= import('./accounts/AccountScreen'));
const MainScreen = lazy(() => loadMainScreen().then((module) => ({ default: module.MainScreen })));
const AccountScreen = lazy(() => loadAccountScreen().then((module) => ({ default: module.AccountScreen })));

export function App() {
  const [ready, setReady] = useState(false);
  const [startNotice, setStartNotice] = useState('');
  // The remembered account is opened (its key asked of the desktop's keyring) while the setup screen shows.
  const [resumed, setResumed] = useState<Resumed | null>(null);
  const [user, setUser] = useState<SignedInUser | null>(null);
  const [signInNotice, setSignInNotice] = useState('');
  const [reopenedNotice, setReopenedNotice] = useState(reopenedAtStart);
  useEffect(() => {
    let live = true;
    void resumeSession().then((result) => {
      if (!live) return;
      setResumed(result);
      if (result.kind === 'signedIn') setUser(result.user);
    });
    return () => {
      live = false;
    };
  }, []);
  // Screen changes are transitions: the current screen stays until the next one's file has loaded, instead
  // of an empty frame.
  const onReady = useCallback(
    (result: StartResult) =>
      startTransition(() => {
        setStartNotice(result.notice);
        setReady(true);
      }),
    [],
  );
  const onSignedIn = useCallback((signedIn: SignedInUser) => {
    const notice = takeSignInNotice();
    startTransition(() => {
      setSignInNotice(notice);
      setUser(signedIn);
    });
  }, []);
  const onSignOut = useCallback(() => {
    void signOut();
    startTransition(() => {
      setReopenedNotice('');
      setResumed({ kind: 'none' });
      setUser(null);
    });
  }, []);

  // Once the first screen is drawn, the next one is fetched while the engine is being checked.
  useEffect(() => {
    const timer = setTimeout(() => void (user ? loadMainScreen() : loadAccountScreen()), 0);
    return () => clearTimeout(timer);
  }, [user]);

  let screen;
  if (!ready) screen = <SetupScreen onReady={onReady} />;
  else if (resumed === null) screen = null;
  else if (user)
    screen = (
      <MainScreen
        key={user.id}
        user={user}
        onSignOut={onSignOut}
        startNotice={[reopenedNotice, startNotice, signInNotice]}
      />
    );
  else
    screen = (
      <AccountScreen
        onSignedIn={onSignedIn}
        resume={resumed.kind === 'askPassword' ? { name: resumed.name, reason: resumed.reason } : undefined}
      />
    );
  return (
    <>
      <Announcer />
      <Suspense fallback={null}>{screen}</Suspense>
    </>
  );
}
