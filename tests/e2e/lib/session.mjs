// The page's stored state for a user who is already signed in, so that a scenario can open straight on the
// main screen: the account record with its password hash and its vault (the data key wrapped by the
// password, as the page makes them), and the session naming it. App.launch keeps the data key in the
// desktop's keyring, as a sign-in does, so the app opens the account without asking its password.
import { createCipheriv, createHash, pbkdf2Sync, randomBytes } from 'node:crypto';

/** The password of every account made here. */
export const SESSION_PASSWORD = 'mot de passe e2e';
const HASH_ITERATIONS = 150000;
// As a real vault's: the page refuses fewer.
const VAULT_ITERATIONS = 600000;

/** The 32-byte data key of a test account, the same for every launch of its id. */
export function dataKeyOf(userId) {
  return createHash('sha256').update(`zumli-e2e-data-key:${userId}`).digest();
}

function vaultOf(userId) {
  const salt = randomBytes(16);
  const iv = randomBytes(12);
  const key = pbkdf2Sync(SESSION_PASSWORD, salt, VAULT_ITERATIONS, 32, 'sha256');
  const cipher = createCipheriv('aes-256-gcm', key, iv);
  const wrapped = Buffer.concat([cipher.update(dataKeyOf(userId)), cipher.final(), cipher.getAuthTag()]);
  return {
    kdf: 'PBKDF2-SHA-256',
    iterations: VAULT_ITERATIONS,
    salt: salt.toString('base64'),
    iv: iv.toString('base64'),
    wrapped: wrapped.toString('base64'),
  };
}

/** localStorage entries: the account `user` ({id, name}) with SESSION_PASSWORD, `model` chosen, light theme, plus
 * `extra`; nobody signed in. */
export function accountStorage(user, model, extra = {}) {
  const salt = randomBytes(16);
  const hash = pbkdf2Sync(SESSION_PASSWORD, salt, HASH_ITERATIONS, 32, 'sha256').toString('base64');
  return {
    'zumli.model': model,
    'kolta.theme': 'light',
    'kolta.users.v1': JSON.stringify([
      { id: user.id, name: user.name, salt: salt.toString('base64'), hash, created: 0, vault: vaultOf(user.id) },
    ]),
    ...extra,
  };
}

/** localStorage entries: as accountStorage, with `user` signed in. */
export function signedInStorage(user, model, extra = {}) {
  return { ...accountStorage(user, model), 'kolta.session.v1': user.id, ...extra };
}
