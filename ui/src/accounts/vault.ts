// An account's data key, wrapped (AES-GCM) by a key derived from its password with PBKDF2-SHA-256. The
// parameters travel with the account so the cost can be raised later; the salt is not the password hash's.
import { importDataKey, newDataKeyBytes } from '../store/recordCipher';
import { fromBase64, toBase64 } from './base64';

export const VAULT_ITERATIONS = 600000;
let iterationsForNewVaults = VAULT_ITERATIONS;

/** For page tests only, where every sign-up would otherwise pay the full cost: the count new vaults use. */
export function setVaultIterationsForTests(iterations: number): void {
  iterationsForNewVaults = iterations;
}
const VAULT_SALT_BYTES = 16;
const WRAP_IV_BYTES = 12;

export interface VaultParams {
  kdf: 'PBKDF2-SHA-256';
  iterations: number;
  /** 16 random bytes, padded base64. */
  salt: string;
  /** The IV of the wrapping, padded base64. */
  iv: string;
  /** The 32-byte data key encrypted under the password's key (with its tag), padded base64. */
  wrapped: string;
}

/** An opened vault: the data key for the store, and its bytes for the desktop's keyring. */
export interface OpenedVault {
  key: CryptoKey;
  raw: Uint8Array<ArrayBuffer>;
}

async function passwordKey(
  password: string,
  salt: Uint8Array<ArrayBuffer>,
  iterations: number,
): Promise<CryptoKey> {
  const material = await crypto.subtle.importKey('raw', new TextEncoder().encode(password), 'PBKDF2', false, [
    'deriveKey',
  ]);
  return crypto.subtle.deriveKey(
    { name: 'PBKDF2', hash: 'SHA-256', salt, iterations },
    material,
    { name: 'AES-GCM', length: 256 },
    false,
    ['encrypt', 'decrypt'],
  );
}

/** Wraps the data key bytes under a new password (a new salt and IV each time). */
export async function wrapDataKey(raw: Uint8Array<ArrayBuffer>, password: string): Promise<VaultParams> {
  const salt = crypto.getRandomValues(new Uint8Array(VAULT_SALT_BYTES));
  const iv = crypto.getRandomValues(new Uint8Array(WRAP_IV_BYTES));
  const key = await passwordKey(password, salt, iterationsForNewVaults);
  const wrapped = await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, key, raw);
  return {
    kdf: 'PBKDF2-SHA-256',
    iterations: iterationsForNewVaults,
    salt: toBase64(salt),
    iv: toBase64(iv),
    wrapped: toBase64(new Uint8Array(wrapped)),
  };
}

/** A new account's vault: a random data key wrapped under the password. */
export async function createVault(password: string): Promise<{ params: VaultParams; opened: OpenedVault }> {
  const raw = newDataKeyBytes();
  const params = await wrapDataKey(raw, password);
  return { params, opened: { key: await importDataKey(raw), raw } };
}

/** The data key of a vault; fails when the password is not the one it was wrapped with. */
export async function openVault(params: VaultParams, password: string): Promise<OpenedVault> {
  const key = await passwordKey(password, fromBase64(params.salt), params.iterations);
  const raw = new Uint8Array(
    await crypto.subtle.decrypt(
      { name: 'AES-GCM', iv: fromBase64(params.iv) },
      key,
      fromBase64(params.wrapped),
    ),
  );
  return { key: await importDataKey(raw), raw };
}

/** The data key from the bytes the desktop's keyring kept. */
export async function vaultFromKeyring(text: string): Promise<OpenedVault> {
  const raw = fromBase64(text);
  if (raw.length !== 32) throw new Error('clé de données invalide');
  return { key: await importDataKey(raw), raw };
}

export function isVaultParams(value: unknown): value is VaultParams {
  if (typeof value !== 'object' || value === null) return false;
  const params = value as Partial<VaultParams>;
  return (
    params.kdf === 'PBKDF2-SHA-256' &&
    typeof params.iterations === 'number' &&
    Number.isInteger(params.iterations) &&
    params.iterations >= 1 &&
    typeof params.salt === 'string' &&
    typeof params.iv === 'string' &&
    typeof params.wrapped === 'string'
  );
}
