// An account's data key, wrapped (AES-GCM) by a key derived from its password with PBKDF2-SHA-256; the same
// derivation gives the login check. The parameters travel with the account so the cost can be raised later.
import { importDataKey, newDataKeyBytes } from '../store/recordCipher';
import { fromBase64, toBase64 } from './base64';
import { pbkdf2 } from './derive';

export const VAULT_ITERATIONS = 600000;
let iterationsForNewVaults = VAULT_ITERATIONS;
// Stored parameters below this are refused: a vault rewritten with a cheap derivation would be the weak point.
let iterationsFloor = VAULT_ITERATIONS;

/** For page tests only, where every sign-up would otherwise pay the full cost: the count new vaults use
 * (and the floor, never above the real one). */
export function setVaultIterationsForTests(iterations: number): void {
  iterationsForNewVaults = iterations;
  iterationsFloor = Math.min(iterations, VAULT_ITERATIONS);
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
  /** The login check, from the same derivation as the wrapping key (padded base64). A vault without it is
   * of the older scheme, where the login used a hash of its own; it is rewritten at its next opening. */
  check?: string;
}

/** An opened vault: the data key for the store, and its bytes for the desktop's keyring. */
export interface OpenedVault {
  key: CryptoKey;
  raw: Uint8Array<ArrayBuffer>;
}

const encoder = new TextEncoder();

/** One derivation, two keys: the wrapping key and the login check are two HMACs of the stretched password,
 * so checking a password costs an attacker the same as opening the vault. */
async function passwordKeys(
  password: string,
  salt: Uint8Array<ArrayBuffer>,
  iterations: number,
): Promise<{ wrapKey: CryptoKey; check: string }> {
  const stretched = await pbkdf2(password, salt, iterations);
  const hmac = await crypto.subtle.importKey('raw', stretched, { name: 'HMAC', hash: 'SHA-256' }, false, [
    'sign',
  ]);
  stretched.fill(0);
  const [wrapBytes, check] = await Promise.all([
    crypto.subtle.sign('HMAC', hmac, encoder.encode('zumli vault wrap')),
    crypto.subtle.sign('HMAC', hmac, encoder.encode('zumli login check')),
  ]);
  const wrapKey = await crypto.subtle.importKey('raw', wrapBytes, 'AES-GCM', false, ['encrypt', 'decrypt']);
  return { wrapKey, check: toBase64(new Uint8Array(check)) };
}

/** The older scheme's wrapping key: the stretched password itself. */
async function olderWrapKey(
  password: string,
  salt: Uint8Array<ArrayBuffer>,
  iterations: number,
): Promise<CryptoKey> {
  const stretched = await pbkdf2(password, salt, iterations);
  const key = await crypto.subtle.importKey('raw', stretched, 'AES-GCM', false, ['encrypt', 'decrypt']);
  stretched.fill(0);
  return key;
}

/** Wraps the data key bytes under a new password (a new salt and IV each time). */
export async function wrapDataKey(raw: Uint8Array<ArrayBuffer>, password: string): Promise<VaultParams> {
  const salt = crypto.getRandomValues(new Uint8Array(VAULT_SALT_BYTES));
  const iv = crypto.getRandomValues(new Uint8Array(WRAP_IV_BYTES));
  const { wrapKey, check } = await passwordKeys(password, salt, iterationsForNewVaults);
  const wrapped = await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, wrapKey, raw);
  return {
    kdf: 'PBKDF2-SHA-256',
    iterations: iterationsForNewVaults,
    salt: toBase64(salt),
    iv: toBase64(iv),
    wrapped: toBase64(new Uint8Array(wrapped)),
    check,
  };
}

/** A new account's vault: a random data key wrapped under the password. */
export async function createVault(password: string): Promise<{ params: VaultParams; opened: OpenedVault }> {
  const raw = newDataKeyBytes();
  const params = await wrapDataKey(raw, password);
  return { params, opened: { key: await importDataKey(raw), raw } };
}

/** The data key of a vault: null when the password fails the vault's login check; throws when the vault
 * cannot be decrypted (with an older vault, which has no check, a wrong password throws too). */
export async function openVault(params: VaultParams, password: string): Promise<OpenedVault | null> {
  const salt = fromBase64(params.salt);
  let key: CryptoKey;
  if (params.check !== undefined) {
    const derived = await passwordKeys(password, salt, params.iterations);
    if (derived.check !== params.check) return null;
    key = derived.wrapKey;
  } else {
    key = await olderWrapKey(password, salt, params.iterations);
  }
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

/** A vault written with fewer iterations than the floor: refused rather than opened or replaced. */
export function isWeakVault(value: unknown): boolean {
  if (typeof value !== 'object' || value === null) return false;
  const params = value as Partial<VaultParams>;
  return (
    params.kdf === 'PBKDF2-SHA-256' &&
    typeof params.iterations === 'number' &&
    !(params.iterations >= iterationsFloor)
  );
}

export function isVaultParams(value: unknown): value is VaultParams {
  if (typeof value !== 'object' || value === null) return false;
  const params = value as Partial<VaultParams>;
  return (
    params.kdf === 'PBKDF2-SHA-256' &&
    typeof params.iterations === 'number' &&
    Number.isInteger(params.iterations) &&
    params.iterations >= iterationsFloor &&
    typeof params.salt === 'string' &&
    typeof params.iv === 'string' &&
    typeof params.wrapped === 'string' &&
    (params.check === undefined || typeof params.check === 'string')
  );
}
