// Where the harness finds what it drives. ZUMLI_E2E_BUILD overrides the build folder (default build/release).
import { existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const e2eDir = resolve(dirname(fileURLToPath(import.meta.url)), '..');
export const repoRoot = resolve(e2eDir, '..', '..');
export const buildDir = resolve(repoRoot, process.env.ZUMLI_E2E_BUILD ?? join('build', 'release'));
export const appBinary = join(buildDir, 'zumli-ai');
export const fakeEngineBinary = join(buildDir, 'tests', 'fake_engine', 'zumli-fake-engine');
export const invokeBinary = join(buildDir, 'zumli-invoke');
export const webDriverBinary = process.env.ZUMLI_E2E_WEBDRIVER ?? '/usr/bin/WebKitWebDriver';
export const outputDir = join(e2eDir, 'output');

export function checkBuilt() {
  for (const file of [appBinary, fakeEngineBinary, webDriverBinary]) {
    if (!existsSync(file))
      throw new Error(`${file} is missing: build the release first (cmake --preset release)`);
  }
}
