import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { cleanup } from '@testing-library/react';
import { afterEach, beforeEach } from 'vitest';
import { forgetAllDataKeys } from '../store/dataKeys';
import { setVaultIterationsForTests } from '../accounts/vault';

// Every test starts with empty page storage.
beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
  localStorage.clear();
  forgetAllDataKeys();
  // Stored with each vault, so a vault made here opens like any other; vault.test.ts checks the real count.
  setVaultIterationsForTests(1000);
});

afterEach(() => {
  cleanup();
});
