// The axe-core accessibility audit, run inside the real web view: the library (installed by npm ci) is sent as
// a WebDriver script, then run on the whole document once the page's animations have ended.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const AXE_SOURCE = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

/** The rule sets checked: WCAG 2.0 to 2.2, levels A and AA, and axe's best practices. */
const TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa', 'best-practice'];

/** The impacts that fail a screen. */
export const BLOCKING = new Set(['serious', 'critical']);

/**
 * Audits the page as it is: [{id, impact, help, nodes: [{target, summary}]}] for every violation found, of
 * any impact.
 */
export async function audit(app) {
  await app.settled();
  // The page's own policy allows no eval: the library goes in as the body of a WebDriver script instead.
  const loaded = await app.browser.execute(`${AXE_SOURCE}\n;return typeof window.axe === 'object';`);
  if (!loaded) throw new Error('axe-core did not load in the page');
  const result = await app.browser.executeAsync((tags, done) => {
    window.axe.run(document, { runOnly: { type: 'tag', values: tags }, resultTypes: ['violations'] }).then(
      (r) =>
        done({
          violations: r.violations.map((v) => ({
            id: v.id,
            impact: v.impact,
            help: v.help,
            nodes: v.nodes.map((n) => ({ target: n.target.join(' '), summary: n.failureSummary })),
          })),
        }),
      (error) => done({ error: String(error) }),
    );
  }, TAGS);
  if (result.error) throw new Error(`axe-core failed: ${result.error}`);
  return result.violations;
}

/** The serious and critical violations, as readable lines. */
export function blocking(violations) {
  return violations
    .filter((v) => BLOCKING.has(v.impact))
    .flatMap((v) => v.nodes.map((n) => `${v.impact} ${v.id} (${v.help}) at ${n.target}: ${n.summary}`));
}
