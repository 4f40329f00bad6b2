// Root of the page: the setup screen until the engine is ready, then the signed-in user's main screen or
// the account screen.
import { useCallback, useState } from 'react';
import { AccountScreen } from './accounts/AccountScreen';
import { currentUser, signOut, type SignedInUser } from './accounts/accounts';
import { MainScreen } from './chat/MainScreen';
import { SetupScreen } from './setup/SetupScreen';
import { Announcer } from './theme/Announcer';

export function App() {
  const [ready, setReady] = useState(false);
  const [user, setUser] = useState<SignedInUser | null>(() => currentUser());
  const onReady = useCallback(() => setReady(true), []);
  const onSignOut = useCallback(() => {
    signOut();
    setUser(null);
  }, []);

  let screen;
  if (!ready) screen = <SetupScreen onReady={onReady} />;
  else if (user) screen = <MainScreen key={user.id} user={user} onSignOut={onSignOut} />;
  else screen = <AccountScreen onSignedIn={setUser} />;
  return (
    <>
      <Announcer />
      {screen}
    </>
  );
}
