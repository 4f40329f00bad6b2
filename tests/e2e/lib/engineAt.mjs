// A second fake engine at its own address (another machine's, when its host is counted as remote), with its
// own scenario and record of requests.
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fakeEngineBinary } from "./paths.mjs";
import { waitFor } from "./sandbox.mjs";

export async function startEngineAt(sandbox, host, scenarioObject) {
  const folder = join(sandbox.root, `engine-${host.replace(/[^0-9]+/g, "-")}`);
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, "scenario.json"), JSON.stringify(scenarioObject));
  const child = spawn(fakeEngineBinary, ["serve"], {
    env: sandbox.env({
      OLLAMA_HOST: host,
      ZUMLI_FAKE_ENGINE_SCENARIO: join(folder, "scenario.json"),
      ZUMLI_FAKE_ENGINE_RECORD: folder,
    }),
    stdio: ["ignore", "ignore", "inherit"],
  });
  sandbox.engines.push(child);
  await waitFor(async () => (await fetch(`http://${host}/`)).ok, {
    what: `the fake engine at ${host}`,
  });
  const requests = () => {
    const file = join(folder, "requests.ndjson");
    if (!existsSync(file)) return [];
    return readFileSync(file, "utf8")
      .split("\n")
      .filter((line) => line !== "")
      .map((line) => JSON.parse(line));
  };
  return {
    /** Every request it received, `[{method, path, body}]`. */
    requests,
    chats: () => requests().filter((r) => r.path === "/api/chat"),
  };
}
