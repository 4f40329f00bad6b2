import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

export default defineConfig({
  base: './',
  plugins: [react()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  test: {
    environment: 'jsdom',
    setupFiles: ['./src/test/setup.ts'],
    include: ['src/**/*.test.{ts,tsx}'],
    // A stray `.only` would quietly skip every other test.
    allowOnly: false,
    // Above the testing library's wait (src/test/setup.ts), so a slow wait fails with its own message.
    testTimeout: 30_000,
  },
});
