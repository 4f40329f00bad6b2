// Prints what a test run ran and its closing line ("N passed, N failed") from the JUnit files of every stage.
// Usage: node summarize-junit.mjs RESULTS_DIR [--expect REPORT]... [FAILED_STAGE...]
//   --expect REPORT  RESULTS_DIR/REPORT.xml must exist and hold at least one case (repeatable).
// The test doubles' own tests (a report named support*.xml, or a case from a *.support.test.* file) are counted
// apart; their failures still fail the run.
// A skipped case is printed with its reason and counts as failed unless scripts/allowed-skips.json lists it
// (by its name, and by its reason where the entry gives one).
// Exits 1 when anything failed or nothing passed.
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const allowedSkips = JSON.parse(readFileSync(join(here, 'allowed-skips.json'), 'utf8')).map((entry) => ({
  pattern: new RegExp(entry.case),
  // When given, the skip's own reason must match too: a case allowed to skip for one cause is not for another.
  skipped: entry.skipped === undefined ? null : new RegExp(entry.skipped),
  reason: entry.reason,
}));

const args = process.argv.slice(2);
const dir = args.shift();
const expected = [];
const failedStages = [];
while (args.length > 0) {
  const arg = args.shift();
  if (arg === '--expect') expected.push(args.shift());
  else failedStages.push(arg);
}

const decode = (text) =>
  text
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&quot;/g, '"')
    .replace(/&apos;/g, "'")
    .replace(/&#(\d+);/g, (_, code) => String.fromCodePoint(Number(code)))
    .replace(/&amp;/g, '&');
const attribute = (tag, name) => {
  const match = tag.match(new RegExp(`\\b${name}="([^"]*)"`));
  return match ? decode(match[1]) : '';
};

// The reason a case was skipped: the report's own message, else GoogleTest's "Skipped" line in the output.
function skipReason(body) {
  const skipped = body.match(/<skipped\b[^>]*?(?:\/>|>([\s\S]*?)<\/skipped>)/);
  const message = skipped ? attribute(skipped[0], 'message') || decode(skipped[1] ?? '').trim() : '';
  const gtest = decode(body).match(/: Skipped\s*\n([^\n]*)/);
  if (gtest && gtest[1].trim()) return gtest[1].trim();
  return message || '(no reason given)';
}

const report = { product: { passed: 0, failed: 0 }, support: { passed: 0, failed: 0 } };
const problems = [];
const skips = [];
const cases = new Map();
for (const name of readdirSync(dir).filter((n) => n.endsWith('.xml'))) {
  const stem = basename(name, '.xml');
  const xml = readFileSync(join(dir, name), 'utf8');
  let count = 0;
  for (const match of xml.matchAll(/<testcase\b([^>]*?)(\/>|>([\s\S]*?)<\/testcase>)/g)) {
    count += 1;
    const caseName = attribute(match[1], 'name');
    const support = stem.startsWith('support') || /\.support\.test\./.test(attribute(match[1], 'classname'));
    const kind = support ? 'support' : 'product';
    const body = match[3] ?? '';
    if (/<(failure|error)\b/.test(body)) {
      report[kind].failed += 1;
    } else if (/<skipped\b/.test(body) || /\bstatus="(notrun|skipped|disabled)"/.test(match[1])) {
      const reason = skipReason(body);
      const allowed = allowedSkips.find(
        (entry) => entry.pattern.test(caseName) && (entry.skipped === null || entry.skipped.test(reason)),
      );
      skips.push({ stem, caseName, reason, allowed });
      if (!allowed) report[kind].failed += 1;
    } else {
      report[kind].passed += 1;
    }
  }
  cases.set(stem, count);
}
for (const stem of expected) {
  if (!existsSync(join(dir, `${stem}.xml`))) problems.push(`report missing: ${stem}.xml`);
  else if (!cases.get(stem)) problems.push(`report without a single case: ${stem}.xml`);
}

for (const [stem, count] of [...cases].sort()) console.log(`ran: ${stem}.xml, ${count} cases`);
for (const { stem, caseName, reason, allowed } of skips) {
  const verdict = allowed ? `allowed: ${allowed.reason}` : 'not on the allow-list: counted as failed';
  console.log(`skipped: ${stem} ${caseName} — ${reason} (${verdict})`);
}
console.log(
  `support (the test doubles' own tests): ${report.support.passed} passed, ${report.support.failed} failed`,
);
for (const problem of problems) console.log(problem);
for (const stage of failedStages) console.log(`stage failed: ${stage}`);
const failed = report.product.failed + report.support.failed + problems.length + failedStages.length;
console.log(`${report.product.passed} passed, ${failed} failed`);
process.exit(failed === 0 && report.product.passed > 0 ? 0 : 1);
