// Root of the page: the setup screen until the engine is ready, then the signed-in user's main screen or
// the account screen.
import { useCallback, useState } from 'react';
import { AccountScreen } from './accounts/AccountScreen';
import { currentUser, signOut, type SignedInUser } from './accounts/accounts';
import { MainScreen } from './chat/MainScreen';
import { SetupScreen } from './setup/SetupScreen';
import type { StartResult } from './setup/startSequence';
import { Announcer } from './theme/Announcer';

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

  let screen;
  if (!ready) screen = <SetupScreen onReady={onReady} />;
  else if (user)
    screen = <MainScreen key={user.id} user={user} onSignOut={onSignOut} startNotice={startNotice} />;
  else screen = <AccountScreen onSignedIn={setUser} />;
  return (
    <>
      <Announcer />
      {screen}
    </>
  );
}
