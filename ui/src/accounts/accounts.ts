// Local accounts: names and password hashes in the web view's local storage, no server, no recovery.
// The password only ever reaches the hashing function; it is never stored, logged or kept.
import { SESSION_KEY, USERS_KEY } from '../storageKeys';

export const PBKDF2_ITERATIONS = 150000;
export const SALT_BYTES = 16;

export const NAME_TOO_SHORT = 'Le nom doit contenir au moins 2 caractères.';
export const PASSWORD_TOO_SHORT = 'Le mot de passe doit contenir au moins 6 caractères.';
export const NAME_TAKEN = 'Ce nom est déjà utilisé.';
export const WRONG_CREDENTIALS = 'Nom ou mot de passe incorrect.';

/** One stored account. */
export interface UserRecord {
  id: string;
  /** As typed, trimmed; unique without regard to letter case. */
  name: string;
  /** 16 random bytes, padded base64. */
  salt: string;
  /** PBKDF2-HMAC-SHA-256 of the password with the salt, padded base64. */
  hash: string;
  /** Milliseconds since the epoch. */
  created: number;
}

/** The account whose main screen is shown. */
export interface SignedInUser {
  id: string;
  name: string;
}

function toBase64(bytes: Uint8Array): string {
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary);
}

function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** PBKDF2-HMAC-SHA-256, 150000 iterations, 256 bits, as standard base64. */
export async function hashPassword(password: string, salt: Uint8Array<ArrayBuffer>): Promise<string> {
  const key = await crypto.subtle.importKey('raw', new TextEncoder().encode(password), 'PBKDF2', false, [
    'deriveBits',
  ]);
  const bits = await crypto.subtle.deriveBits(
    { name: 'PBKDF2', hash: 'SHA-256', salt, iterations: PBKDF2_ITERATIONS },
    key,
    256,
  );
  return toBase64(new Uint8Array(bits));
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

export function accountsExist(): boolean {
  return readUsers().length > 0;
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
  const salt = crypto.getRandomValues(new Uint8Array(SALT_BYTES));
  const record: UserRecord = {
    id: crypto.randomUUID(),
    name: trimmed,
    salt: toBase64(salt),
    hash: await hashPassword(password, salt),
    created: Date.now(),
  };
  localStorage.setItem(USERS_KEY, JSON.stringify([...users, record]));
  localStorage.setItem(SESSION_KEY, record.id);
  return { id: record.id, name: record.name };
}

export async function signIn(name: string, password: string): Promise<SignedInUser> {
  const folded = fold(name.trim());
  const record = readUsers().find((user) => typeof user?.name === 'string' && fold(user.name) === folded);
  if (!record || !(await matches(record, password))) throw new Error(WRONG_CREDENTIALS);
  localStorage.setItem(SESSION_KEY, record.id);
  return { id: record.id, name: record.name };
}

async function matches(record: UserRecord, password: string): Promise<boolean> {
  let salt: Uint8Array<ArrayBuffer>;
  try {
    salt = fromBase64(record.salt);
  } catch {
    return false;
  }
  return (await hashPassword(password, salt)) === record.hash;
}

export function currentUser(): SignedInUser | null {
  const id = localStorage.getItem(SESSION_KEY);
  if (id === null) return null;
  const record = readUsers().find((user) => user?.id === id);
  return record ? { id: record.id, name: record.name } : null;
}

export function signOut(): void {
  localStorage.removeItem(SESSION_KEY);
}
