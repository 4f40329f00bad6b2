// Local accounts: names and password hashes in the web view's local storage, no server, no recovery.
// Each account's conversations are encrypted under a data key of its own, wrapped by a key derived from the
// password (vault.ts); signing in opens it, and the desktop's keyring keeps it so the account stays signed in
// across restarts. The password only ever reaches the hashing and key-derivation functions; it is never
// stored, logged or kept.
import { lookupSecret, removeSecret, storeSecret } from '../bridge/commands';
import { SESSION_KEY, USERS_KEY } from '../storageKeys';
import { forgetDataKey, setDataKey } from '../store/dataKeys';
import { migrateClearConversations } from '../store/migrateClear';
import { fromBase64, toBase64 } from './base64';
import { pbkdf2 } from './derive';
import {
  createVault,
  isVaultParams,
  isWeakVault,
  openVault,
  vaultFromKeyring,
  wrapDataKey,
  type OpenedVault,
  type VaultParams,
} from './vault';

export const PBKDF2_ITERATIONS = 150000;
export const SALT_BYTES = 16;

export const NAME_TOO_SHORT = 'Le nom doit contenir au moins 2 caractères.';
export const PASSWORD_TOO_SHORT = 'Le mot de passe doit contenir au moins 6 caractères.';
export const NAME_TAKEN = 'Ce nom est déjà utilisé.';
export const WRONG_CREDENTIALS = 'Nom ou mot de passe incorrect.';
export const WRONG_PASSWORD = 'Mot de passe actuel incorrect.';
export const VAULT_WEAK =
  'La protection enregistrée de ce compte est plus faible que le minimum (600\u202f000 itérations PBKDF2) : connexion refusée.';
export const VAULT_DAMAGED =
  'La clé de vos conversations est illisible : elles restent sur cet ordinateur, mais ne peuvent pas être ouvertes.';

/** One stored account. */
export interface UserRecord {
  id: string;
  /** As typed, trimmed; unique without regard to letter case. */
  name: string;
  /** The older scheme's login hash and its salt (16 random bytes), padded base64; gone once the account
   * has moved to its vault's own check. */
  salt?: string;
  /** PBKDF2-HMAC-SHA-256 of the password with the salt (150000 rounds), padded base64. */
  hash?: string;
  /** Milliseconds since the epoch. */
  created: number;
  /** The account's wrapped data key; absent on an account made before conversations were encrypted, until
   * its first sign-in. */
  vault?: VaultParams;
}

/** The account whose main screen is shown. */
export interface SignedInUser {
  id: string;
  name: string;
}

export const KEYRING_NOT_KEPT =
  'Aucun trousseau disponible\u202f: votre mot de passe sera demandé au prochain démarrage.';

// What the last sign-in has to tell on the main screen, taken once.
let signInNotice = '';

/** The notice of the last sign-in or sign-up (empty when there is nothing to tell); a second call gives ''. */
export function takeSignInNotice(): string {
  const notice = signInNotice;
  signInNotice = '';
  return notice;
}

/** The older scheme's login hash: PBKDF2-HMAC-SHA-256, 150000 iterations, 256 bits, as standard base64.
 * Only checked, for an account's first sign-in since it moved to one derivation. */
export async function hashPassword(password: string, salt: Uint8Array<ArrayBuffer>): Promise<string> {
  return toBase64(await pbkdf2(password, salt, PBKDF2_ITERATIONS));
}

/** Unicode lower-casing without regard to the locale (never toLocaleLowerCase). */
function fold(name: string): string {
  return name.toLowerCase();
}

/** The stored accounts; an unreadable list counts as empty. */
export function readUsers(): UserRecord[] {
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(USERS_KEY) ?? '[]');
    return Array.isArray(parsed) ? (parsed as UserRecord[]) : [];
  } catch {
    return [];
  }
}

/** Replaces one account's record in a single write of the list: a crash leaves the old or the new one. */
function replaceUser(record: UserRecord): void {
  const users = readUsers().map((user) => (user?.id === record.id ? record : user));
  localStorage.setItem(USERS_KEY, JSON.stringify(users));
}

export function accountsExist(): boolean {
  return readUsers().length > 0;
}

/** The name of the keyring entry holding an account's data key. */
export function keyringName(userId: string): string {
  return `account:${userId}`;
}

/** Encrypts what the account still has in clear; what cannot be moved now stays (in clear) for the next
 * opening to try again, rather than keeping the account closed. */
async function moveClearConversations(userId: string): Promise<void> {
  try {
    await migrateClearConversations(userId);
  } catch {
    // Tried again at the next sign-in.
  }
}

/** Opens the account in this page, then asks the desktop's keyring to keep its key; an account whose key
 * the keyring could not keep still works, but will ask its password at the next start. */
async function openAccount(record: UserRecord, opened: OpenedVault): Promise<SignedInUser> {
  setDataKey(record.id, opened.key);
  await moveClearConversations(record.id);
  localStorage.setItem(SESSION_KEY, record.id);
  signInNotice = '';
  try {
    await storeSecret(keyringName(record.id), record.name, toBase64(opened.raw));
  } catch {
    // No keyring: the account stays open until sign-out or the window closes, and the user is told.
    signInNotice = KEYRING_NOT_KEPT;
  }
  opened.raw.fill(0);
  return { id: record.id, name: record.name };
}

export async function signUp(name: string, password: string): Promise<SignedInUser> {
  const trimmed = name.trim();
  if (trimmed.length < 2) throw new Error(NAME_TOO_SHORT);
  if (password.length < 6) throw new Error(PASSWORD_TOO_SHORT);
  const users = readUsers();
  const folded = fold(trimmed);
  if (users.some((user) => typeof user?.name === 'string' && fold(user.name) === folded)) {
    throw new Error(NAME_TAKEN);
  }
  const vault = await createVault(password);
  const record: UserRecord = {
    id: crypto.randomUUID(),
    name: trimmed,
    created: Date.now(),
    vault: vault.params,
  };
  localStorage.setItem(USERS_KEY, JSON.stringify([...users, record]));
  return openAccount(record, vault.opened);
}

function findByName(name: string): UserRecord | undefined {
  const folded = fold(name.trim());
  return readUsers().find((user) => typeof user?.name === 'string' && fold(user.name) === folded);
}

/** The record with its vault, without the older scheme's login hash. */
function withVault(record: UserRecord, vault: VaultParams): UserRecord {
  // eslint-disable-next-line @typescript-eslint/no-unused-vars
  const { salt, hash, ...rest } = record;
  return { ...rest, vault };
}

/** Checks the password and opens the account's vault with it: one derivation for both. An account of an
 * older scheme (a login hash of its own, or no vault yet) is checked as before, then moved: its data key
 * (or a new one) wrapped with the one derivation, and its login hash dropped. */
async function unlock(record: UserRecord, password: string): Promise<OpenedVault | null> {
  if (isWeakVault(record.vault)) throw new Error(VAULT_WEAK);
  const vault = isVaultParams(record.vault) ? record.vault : undefined;
  if (vault?.check !== undefined) {
    let opened: OpenedVault | null;
    try {
      opened = await openVault(vault, password);
    } catch {
      throw new Error(VAULT_DAMAGED);
    }
    return opened;
  }
  const [matched, older] = await Promise.all([
    matches(record, password),
    vault ? openVault(vault, password).catch(() => null) : Promise.resolve(null),
  ]);
  if (!matched) return null;
  if (vault && !older) throw new Error(VAULT_DAMAGED);
  const opened = older ?? (await createVault(password)).opened;
  replaceUser(withVault(record, await wrapDataKey(opened.raw, password)));
  return opened;
}

export async function signIn(name: string, password: string): Promise<SignedInUser> {
  const record = findByName(name);
  const opened = record ? await unlock(record, password) : null;
  if (!record || !opened) throw new Error(WRONG_CREDENTIALS);
  return openAccount(record, opened);
}

async function matches(record: UserRecord, password: string): Promise<boolean> {
  if (typeof record.salt !== 'string' || typeof record.hash !== 'string') return false;
  let salt: Uint8Array<ArrayBuffer>;
  try {
    salt = fromBase64(record.salt);
  } catch {
    return false;
  }
  return (await hashPassword(password, salt)) === record.hash;
}

/** The account named by the session, whether or not its key is open. */
export function currentUser(): SignedInUser | null {
  const id = localStorage.getItem(SESSION_KEY);
  if (id === null) return null;
  const record = readUsers().find((user) => user?.id === id);
  return record ? { id: record.id, name: record.name } : null;
}

/** Why the remembered account must type its password again at start. */
export type ResumeReason = 'keyring' | 'forgotten' | 'upgrade';

export type Resumed =
  | { kind: 'signedIn'; user: SignedInUser }
  | { kind: 'askPassword'; name: string; reason: ResumeReason }
  | { kind: 'none' };

/** At start: opens the remembered account with the key the desktop's keyring kept, or says why its
 * password is needed. */
export async function resumeSession(): Promise<Resumed> {
  const id = localStorage.getItem(SESSION_KEY);
  const record = id === null ? undefined : readUsers().find((user) => user?.id === id);
  if (!record) return { kind: 'none' };
  if (!isVaultParams(record.vault)) return { kind: 'askPassword', name: record.name, reason: 'upgrade' };
  let kept: string | null;
  try {
    kept = await lookupSecret(keyringName(record.id));
  } catch {
    return { kind: 'askPassword', name: record.name, reason: 'keyring' };
  }
  if (kept === null) return { kind: 'askPassword', name: record.name, reason: 'forgotten' };
  let opened: OpenedVault;
  try {
    opened = await vaultFromKeyring(kept);
  } catch {
    return { kind: 'askPassword', name: record.name, reason: 'forgotten' };
  }
  setDataKey(record.id, opened.key);
  opened.raw.fill(0);
  await moveClearConversations(record.id);
  return { kind: 'signedIn', user: { id: record.id, name: record.name } };
}

/** The account that signed out last, by id: the sign-in form offers its name again, as after a restart. */
export const LAST_ACCOUNT_KEY = 'kolta.lastAccount';

/** The name of the account that signed out last, when it still exists; '' otherwise. */
export function lastAccountName(): string {
  const id = localStorage.getItem(LAST_ACCOUNT_KEY);
  if (id === null) return '';
  return readUsers().find((user) => user?.id === id)?.name ?? '';
}

/** Forgets the signed-in user, its key in this page and in the desktop's keyring. */
export async function signOut(): Promise<void> {
  const id = localStorage.getItem(SESSION_KEY);
  localStorage.removeItem(SESSION_KEY);
  if (id === null) return;
  localStorage.setItem(LAST_ACCOUNT_KEY, id);
  forgetDataKey(id);
  try {
    await removeSecret(keyringName(id));
  } catch {
    // No keyring answering: nothing was kept there.
  }
}

/** Changes an account's password: the same data key wrapped anew, written in one go, so the conversations
 * are not touched and a crash leaves either password working. */
export async function changePassword(userId: string, current: string, next: string): Promise<void> {
  if (next.length < 6) throw new Error(PASSWORD_TOO_SHORT);
  const record = readUsers().find((user) => user?.id === userId);
  if (!record) throw new Error(WRONG_PASSWORD);
  const opened = await unlock(record, current);
  if (!opened) throw new Error(WRONG_PASSWORD);
  const fresh = readUsers().find((user) => user?.id === userId) ?? record;
  const vault = await wrapDataKey(opened.raw, next);
  opened.raw.fill(0);
  replaceUser(withVault(fresh, vault));
}
