// Root of the page: the setup screen until the engine is ready, then the signed-in user's main screen or
// the account screen.
import { useCallback, useState } from 'react';
import { AccountScreen } from './accounts/AccountScreen';
import { currentUser, signOut, type SignedInUser } from './accounts/accounts';
import { MainScreen } from './chat/MainScreen';
import { SetupScreen } from './setup/SetupScreen';
import type { StartResult } from './setup/startSequence';

export function App() {
  const [ready, setReady] = useState(false);
  const [startNotice, setStartNotice] = useState('');
  const [user, setUser] = useState<SignedInUser | null>(() => currentUser());
  const onReady = useCallback((result: StartResult) => {
    setStartNotice(result.notice);
    setReady(true);
  }, []);
  const onSignOut = useCallback(() => {
    signOut();
    setUser(null);
  }, []);

  if (!ready) return <SetupScreen onReady={onReady} />;
  if (user) return <MainScreen key={user.id} user={user} onSignOut={onSignOut} startNotice={startNotice} />;
  return <AccountScreen onSignedIn={setUser} />;
}
