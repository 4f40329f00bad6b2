import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { cleanup } from '@testing-library/react';
import { afterEach, beforeEach } from 'vitest';
import { forgetAllDataKeys } from '../store/dataKeys';

// Every test starts with empty page storage.
beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
  localStorage.clear();
  forgetAllDataKeys();
});

afterEach(() => {
  cleanup();
});
