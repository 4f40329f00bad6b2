// AES-256-GCM for the stored records of one account: every write draws a fresh 96-bit IV, and the record's
// place (account id and record id) is bound to the ciphertext as additional data, so a record copied under
// another account or id does not decrypt.

export const IV_BYTES = 12;

/** A sealed record: what the database keeps besides the clear ids and time. */
export interface Sealed {
  iv: Uint8Array<ArrayBuffer>;
  data: ArrayBuffer;
}

const encoder = new TextEncoder();
const decoder = new TextDecoder();

function place(userId: string, id: string): Uint8Array<ArrayBuffer> {
  return encoder.encode(`${userId}\u0000${id}`);
}

/** Makes the AES-GCM key of raw key bytes (32 bytes); the key cannot be read back out of WebCrypto. */
export function importDataKey(raw: Uint8Array<ArrayBuffer>): Promise<CryptoKey> {
  return crypto.subtle.importKey('raw', raw, { name: 'AES-GCM' }, false, ['encrypt', 'decrypt']);
}

/** 32 fresh random bytes for a new account's data key. */
export function newDataKeyBytes(): Uint8Array<ArrayBuffer> {
  return crypto.getRandomValues(new Uint8Array(32));
}

export async function seal(key: CryptoKey, userId: string, id: string, value: unknown): Promise<Sealed> {
  const iv = crypto.getRandomValues(new Uint8Array(IV_BYTES));
  const data = await crypto.subtle.encrypt(
    { name: 'AES-GCM', iv, additionalData: place(userId, id) },
    key,
    encoder.encode(JSON.stringify(value)),
  );
  return { iv, data };
}

/** The value sealed under that place; fails on a wrong key, a changed byte or another place. */
export async function open(key: CryptoKey, userId: string, id: string, sealed: Sealed): Promise<unknown> {
  const clear = await crypto.subtle.decrypt(
    { name: 'AES-GCM', iv: sealed.iv, additionalData: place(userId, id) },
    key,
    sealed.data,
  );
  return JSON.parse(decoder.decode(clear)) as unknown;
}
