export interface MainScreenUser {
  id: string;
  name: string;
}

export function MainScreen({ user, onSignOut }: { user: MainScreenUser; onSignOut: () => void }) {
  return (
    <div className="app">
      <aside className="side">
        <div className="side-foot">
          <span>{user.name}</span>
          <button type="button" onClick={onSignOut}>
            Se déconnecter
          </button>
        </div>
      </aside>
      <main className="main" />
    </div>
  );
}
