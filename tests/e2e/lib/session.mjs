// The page's stored state for a user who is already signed in, so that a scenario can open straight on the
// main screen. The stored password hash is never checked once a session is open.

/** localStorage entries: `user` ({id, name}) signed in, `model` chosen, light theme, plus `extra`. */
export function signedInStorage(user, model, extra = {}) {
  return {
    'zumli.model': model,
    'kolta.theme': 'light',
    'kolta.users.v1': JSON.stringify([
      { id: user.id, name: user.name, salt: 'AAAAAAAAAAAAAAAAAAAAAA==', hash: 'unused', created: 0 },
    ]),
    'kolta.session.v1': user.id,
    ...extra,
  };
}
