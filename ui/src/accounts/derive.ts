// PBKDF2-HMAC-SHA-256 of a password: computed by the core (OpenSSL, off the window's thread), several times
// faster than the web view's own; the web view's is used only where no core answers (the page's tests).
import { derivePasswordKey } from '../bridge/commands';
import { fromBase64, toBase64 } from './base64';

/** 32 bytes of PBKDF2-HMAC-SHA-256. */
export async function pbkdf2(
  password: string,
  salt: Uint8Array<ArrayBuffer>,
  iterations: number,
): Promise<Uint8Array<ArrayBuffer>> {
  try {
    return fromBase64(await derivePasswordKey(password, toBase64(salt), iterations));
  } catch {
    // No core, or one without the command: the same bytes, more slowly.
  }
  const material = await crypto.subtle.importKey('raw', new TextEncoder().encode(password), 'PBKDF2', false, [
    'deriveBits',
  ]);
  const bits = await crypto.subtle.deriveBits(
    { name: 'PBKDF2', hash: 'SHA-256', salt, iterations },
    material,
    256,
  );
  return new Uint8Array(bits);
}
