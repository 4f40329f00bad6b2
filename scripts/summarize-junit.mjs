// Prints the closing line of a test run ("N passed, N failed") from the JUnit files of every suite.
// Usage: node summarize-junit.mjs RESULTS_DIR [FAILED_STAGE...]; exits 1 when anything failed.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

const [dir, ...failedStages] = process.argv.slice(2);
let passed = 0;
let failed = 0;
for (const name of readdirSync(dir).filter((n) => n.endsWith('.xml'))) {
  const xml = readFileSync(join(dir, name), 'utf8');
  for (const match of xml.matchAll(/<testcase\b[^>]*?(\/>|>([\s\S]*?)<\/testcase>)/g)) {
    const body = match[2] ?? '';
    if (/<skipped\b/.test(body)) continue;
    if (/<(failure|error)\b/.test(body)) failed += 1;
    else passed += 1;
  }
}
for (const stage of failedStages) console.log(`stage failed: ${stage}`);
const total = failed + failedStages.length;
console.log(`${passed} passed, ${total} failed`);
process.exit(total === 0 && passed > 0 ? 0 : 1);
