import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { cleanup, configure } from '@testing-library/react';
import { afterEach, beforeEach } from 'vitest';
import { forgetAllDataKeys } from '../store/dataKeys';
import { setVaultIterationsForTests } from '../accounts/vault';

// findBy… and waitFor wait on what the page does, not on a clock: a loaded machine may take well over the
// library's one-second default, and a fault still fails, only later.
configure({ asyncUtilTimeout: 10_000 });

// Every test starts with empty page storage.
beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
  localStorage.clear();
  forgetAllDataKeys();
  // Stored with each vault, so a vault made here opens like any other; accounts.test.ts checks the real count.
  setVaultIterationsForTests(1000);
});

afterEach(() => {
  cleanup();
});
