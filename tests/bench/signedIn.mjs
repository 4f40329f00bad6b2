// The start shared by the benchmarks that measure the signed-in app: a sandboxed home, the fake engine holding
// the scenario's models, the release app launched with an account already signed in. Everything is closed
// afterwards, whatever `measure` did.
import { App } from '../e2e/lib/app.mjs';
import { Sandbox } from '../e2e/lib/sandbox.mjs';

/**
 * Runs `measure(app, sandbox)` in a signed-in app. `prepare(sandbox)` runs before the app starts (files to
 * create in the sandbox's home); the script timeout is long enough for measurements of several minutes.
 */
export async function withSignedInApp(name, { scenario, localStorage, prepare }, measure) {
  const sandbox = await Sandbox.create(name);
  let app;
  try {
    const prepared = prepare ? await prepare(sandbox) : undefined;
    sandbox.installEngine();
    sandbox.writeScenario(scenario);
    await sandbox.startEngine();
    app = await App.launch(sandbox, { name, localStorage });
    await app.browser.setTimeout({ script: 600_000 });
    return await measure(app, sandbox, prepared);
  } finally {
    if (app) await app.close();
    await sandbox.dispose();
  }
}
