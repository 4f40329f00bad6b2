import { describe, expect, it, vi } from 'vitest';
import { readConversations, saveConversations } from '../store/conversationDb';
import { conversation } from '../test/fixtures';
import {
  accountsExist,
  changePassword,
  readUsers,
  WRONG_PASSWORD,
  currentUser,
  hashPassword,
  NAME_TAKEN,
  NAME_TOO_SHORT,
  PASSWORD_TOO_SHORT,
  signIn,
  signOut,
  signUp,
  WRONG_CREDENTIALS,
  VAULT_DAMAGED,
  VAULT_WEAK,
  type UserRecord,
} from './accounts';
import { SESSION_KEY, USERS_KEY } from '../storageKeys';
import { setVaultIterationsForTests } from './vault';

const stored = (): UserRecord[] => JSON.parse(localStorage.getItem(USERS_KEY) ?? 'null');

describe('hashPassword', () => {
  // Expected values computed independently (OpenSSL's PBKDF2 through Node's crypto module).
  it.each([
    ['mot de passe é✓ 🔑', 'v1IbmC5YulH+AYEu7v9VfNHpg5X1DbUyWxcmr72JhJI='],
    ['secret1', 'go9H3YCYJQ1O+rIQ/tC+zsj5M2nUIBP7GqgbsxJuRuU='],
  ])(
    'is PBKDF2-HMAC-SHA-256 over the UTF-8 of %j, 150000 rounds, 32 bytes in base64',
    async (password, hash) => {
      const salt = new Uint8Array([...Array(16).keys()].map((i) => i * 13 + 7));
      await expect(hashPassword(password, salt)).resolves.toBe(hash);
    },
  );
});

describe('signUp', () => {
  it.each([
    [' a ', 'secret1', NAME_TOO_SHORT],
    ['a', '123', NAME_TOO_SHORT], // only the first failing check speaks
    ['   ', 'secret1', NAME_TOO_SHORT],
    ['Ama', '12345', PASSWORD_TOO_SHORT],
    ['Ama', '     ', PASSWORD_TOO_SHORT],
    ['alice', 'secret1', NAME_TAKEN],
    ['  ALICE ', 'other-password', NAME_TAKEN],
  ])('(%j, %j) fails with %j and stores nothing', async (name, password, message) => {
    const alice = await signUp('Alice', 'secret1');
    signOut();
    await expect(signUp(name, password)).rejects.toThrow(message);
    expect(stored().map((user) => user.id)).toEqual([alice.id]);
    expect(localStorage.getItem(SESSION_KEY)).toBeNull();
  });

  it.each([
    [' aa ', 'aa'],
    ['😀', '😀'], // two UTF-16 code units
    ['  Kofi Mensah\t', 'Kofi Mensah'],
  ])('stores %j as %j, signs it in, with a well-formed record', async (name, expected) => {
    const before = Date.now();
    const user = await signUp(name, ' pass ');
    expect(user.name).toBe(expected);
    const [record] = stored();
    // One derivation for the login check and the key's wrapping: no login hash of its own.
    expect(record).toEqual({
      id: user.id,
      name: expected,
      created: expect.any(Number),
      vault: {
        kdf: 'PBKDF2-SHA-256',
        iterations: expect.any(Number),
        salt: expect.stringMatching(/^[A-Za-z0-9+/]{22}==$/),
        iv: expect.stringMatching(/^[A-Za-z0-9+/]{16}$/),
        wrapped: expect.stringMatching(/^[A-Za-z0-9+/]{64}$/),
        check: expect.stringMatching(/^[A-Za-z0-9+/]{43}=$/),
      },
    });
    expect(record.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(record.created).toBeGreaterThanOrEqual(before);
    expect(localStorage.getItem(SESSION_KEY)).toBe(user.id);
    expect(currentUser()).toEqual(user);
  });

  it('appends accounts in creation order with distinct salts and never stores the password', async () => {
    await signUp('Alice', 'same-password');
    await signUp('Bob', 'same-password');
    const [alice, bob] = stored();
    expect([alice.name, bob.name]).toEqual(['Alice', 'Bob']);
    expect(alice.vault?.salt).not.toBe(bob.vault?.salt);
    expect(alice.vault?.check).not.toBe(bob.vault?.check);
    const everything = Object.keys(localStorage)
      .map((key) => localStorage.getItem(key))
      .join('\n');
    expect(everything).not.toContain('same-password');
  });
});

describe('signIn', () => {
  it.each([
    ['Alice', 'secret1', 'Alice'],
    ['ALICE', 'secret1', 'Alice'],
    ['  alice ', 'secret1', 'Alice'],
    ['Bob', 'trailing ', 'Bob'],
    ['Bob', 'trailing', null],
    ['Alice', 'Secret1', null],
    ['Alice', ' secret1', null],
    ['Nobody', 'secret1', null],
    ['', 'secret1', null],
  ])('(%j, %j) gives %j', async (name, password, greeted) => {
    const alice = await signUp('Alice', 'secret1');
    const bob = await signUp('Bob', 'trailing ');
    signOut();
    const attempt = signIn(name, password);
    if (greeted === null) {
      await expect(attempt).rejects.toThrow(WRONG_CREDENTIALS);
      expect(localStorage.getItem(SESSION_KEY)).toBeNull();
    } else {
      const id = greeted === 'Alice' ? alice.id : bob.id;
      await expect(attempt).resolves.toEqual({ id, name: greeted });
      expect(localStorage.getItem(SESSION_KEY)).toBe(id);
    }
  });
});

describe('stored state', () => {
  it.each(['{not json', '{"id":"x"}', '"text"'])('an unreadable list %j counts as empty', async (text) => {
    localStorage.setItem(USERS_KEY, text);
    expect(accountsExist()).toBe(false);
    await expect(signIn('Alice', 'secret1')).rejects.toThrow(WRONG_CREDENTIALS);
    const user = await signUp('Alice', 'secret1');
    expect(stored().map((record) => record.id)).toEqual([user.id]);
  });

  it('remembers the signed-in user until sign-out, which touches nothing else', async () => {
    expect(currentUser()).toBeNull();
    expect(accountsExist()).toBe(false);
    const user = await signUp('Alice', 'secret1');
    localStorage.setItem('kolta.theme', 'dark');
    expect(accountsExist()).toBe(true);
    expect(currentUser()).toEqual(user);
    const users = localStorage.getItem(USERS_KEY);
    signOut();
    expect(currentUser()).toBeNull();
    expect(localStorage.getItem(USERS_KEY)).toBe(users);
    expect(localStorage.getItem('kolta.theme')).toBe('dark');
  });

  it('ignores a session id that names no account', async () => {
    await signUp('Alice', 'secret1');
    localStorage.setItem(SESSION_KEY, '00000000-0000-4000-8000-000000000000');
    expect(currentUser()).toBeNull();
  });
});

describe('encrypted accounts', () => {
  it(
    'changes the password by wrapping the same key anew, keeping the conversations readable',
    { timeout: 60_000 },
    async () => {
      const user = await signUp('Ama', 'secret1');
      await saveConversations(user.id, [conversation('c1')]);
      const before = readUsers()[0];
      await expect(changePassword(user.id, 'wrong-one', 'nouveau1')).rejects.toThrow(WRONG_PASSWORD);
      await changePassword(user.id, 'secret1', 'nouveau1');
      const after = readUsers()[0];
      expect(after.vault?.wrapped).not.toBe(before.vault?.wrapped);
      expect(after.vault?.check).not.toBe(before.vault?.check);
      await signOut();
      await expect(signIn('Ama', 'secret1')).rejects.toThrow(WRONG_CREDENTIALS);
      await signIn('Ama', 'nouveau1');
      expect(await readConversations(user.id)).toEqual([conversation('c1')]);
    },
  );

  // The older scheme, written here the way it was: a login hash of 150,000 rounds with its own salt, and the
  // data key wrapped under the stretched password itself.
  async function olderAccount(name: string, password: string, withVault: boolean): Promise<UserRecord> {
    const salt = crypto.getRandomValues(new Uint8Array(16));
    const record: UserRecord = {
      id: crypto.randomUUID(),
      name,
      salt: btoa(String.fromCharCode(...salt)),
      hash: await hashPassword(password, salt),
      created: Date.now(),
    };
    if (!withVault) return record;
    const vaultSalt = crypto.getRandomValues(new Uint8Array(16));
    const iv = crypto.getRandomValues(new Uint8Array(12));
    const material = await crypto.subtle.importKey(
      'raw',
      new TextEncoder().encode(password),
      'PBKDF2',
      false,
      ['deriveKey'],
    );
    const key = await crypto.subtle.deriveKey(
      { name: 'PBKDF2', hash: 'SHA-256', salt: vaultSalt, iterations: 1000 },
      material,
      { name: 'AES-GCM', length: 256 },
      false,
      ['encrypt'],
    );
    const raw = crypto.getRandomValues(new Uint8Array(32));
    const wrapped = new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, key, raw));
    const b64 = (bytes: Uint8Array) => btoa(String.fromCharCode(...bytes));
    return {
      ...record,
      vault: {
        kdf: 'PBKDF2-SHA-256',
        iterations: 1000,
        salt: b64(vaultSalt),
        iv: b64(iv),
        wrapped: b64(wrapped),
      },
    };
  }

  it.each([
    ['with a vault of the older scheme', true],
    ['made before encryption', false],
  ])(
    'moves an account %s to one derivation at its next sign-in, its login hash dropped',
    { timeout: 60_000 },
    async (_, withVault) => {
      setVaultIterationsForTests(1000);
      const older = await olderAccount('Ama', 'secret1', withVault);
      localStorage.setItem(USERS_KEY, JSON.stringify([older]));
      await expect(signIn('ama', 'wrong-one')).rejects.toThrow(WRONG_CREDENTIALS);
      expect(readUsers()[0]).toEqual(older);
      await signIn('ama', 'secret1');
      const moved = readUsers()[0];
      expect(moved).not.toHaveProperty('hash');
      expect(moved).not.toHaveProperty('salt');
      expect(moved.vault).toMatchObject({ kdf: 'PBKDF2-SHA-256', check: expect.any(String) });
      if (older.vault) expect(moved.vault?.wrapped).not.toBe(older.vault.wrapped);
      await saveConversations(older.id, [conversation('c1')]);
      await signOut();
      await expect(signIn('Ama', 'wrong-one')).rejects.toThrow(WRONG_CREDENTIALS);
      await signIn('Ama', 'secret1');
      expect(await readConversations(older.id)).toEqual([conversation('c1')]);
    },
  );

  it(
    'refuses a vault stored with fewer iterations than the floor, and a damaged one',
    { timeout: 60_000 },
    async () => {
      setVaultIterationsForTests(1000);
      await signUp('Ama', 'secret1');
      await signOut();
      const [record] = readUsers();
      for (const [vault, message] of [
        [{ ...record.vault, iterations: 1 }, VAULT_WEAK],
        [{ ...record.vault, iterations: 999 }, VAULT_WEAK],
        [{ ...record.vault, wrapped: record.vault?.check }, VAULT_DAMAGED],
      ] as const) {
        localStorage.setItem(USERS_KEY, JSON.stringify([{ ...record, vault }]));
        await expect(signIn('Ama', 'secret1')).rejects.toThrow(message);
        expect(localStorage.getItem(SESSION_KEY)).toBeNull();
      }
    },
  );

  it('wraps new vaults with 600,000 iterations by default', { timeout: 60_000 }, async () => {
    // A fresh copy of the module, which the tests' own lower count never reached.
    vi.resetModules();
    const fresh = await import('./vault');
    const { params } = await fresh.createVault('secret1');
    expect(params.iterations).toBe(600_000);
  });
});
