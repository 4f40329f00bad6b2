import { useState } from 'react';
import { currentUser, signOut, type SignedInUser } from './accounts/accounts';
import { MainScreen } from './chat/MainScreen';

export function App() {
  const [user, setUser] = useState<SignedInUser | null>(() => currentUser());
  if (!user) return null;
  return (
    <MainScreen
      key={user.id}
      user={user}
      onSignOut={() => {
        signOut();
        setUser(null);
      }}
    />
  );
}
