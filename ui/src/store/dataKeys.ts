// The data keys of the accounts opened in this page: given at sign-in (from the password or the desktop's
// keyring), dropped at sign-out. They live in memory only, as keys WebCrypto will not hand back.

const keys = new Map<string, CryptoKey>();

export function setDataKey(userId: string, key: CryptoKey): void {
  keys.set(userId, key);
}

export function dataKeyFor(userId: string): CryptoKey | undefined {
  return keys.get(userId);
}

export function forgetDataKey(userId: string): void {
  keys.delete(userId);
}

/** For tests: forgets every key. */
export function forgetAllDataKeys(): void {
  keys.clear();
}
