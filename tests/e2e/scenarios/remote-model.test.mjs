// Another machine's engine, named in the settings, that the user did not install here: the start keeps a model
// it already holds and downloads nothing there; one that holds no model gets the same question as a download
// here, with the size, before anything is pulled.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { App } from "../lib/app.mjs";
import { startEngineAt } from "../lib/engineAt.mjs";
import { scenario } from "../lib/scenario.mjs";
import { freePort } from "../lib/sandbox.mjs";

const HELD = "qwen3:4b-instruct";
const WANTED = "qwen2.5-coder:7b";
const READY = "Votre IA. Votre machine. Votre contrôle.";
const REMOTE_HOST = "127.0.0.2";

const pulls = (engine) =>
  engine.requests().filter((r) => r.path === "/api/pull");
const storedModel = (app) =>
  app.execute(() => localStorage.getItem("zumli.model"));

/** The settings file names the other machine's engine, as « Enregistrer » in Paramètres leaves it. */
async function remoteOnly(s, models, theme) {
  const address = `${REMOTE_HOST}:${await freePort()}`;
  const engine = await startEngineAt(s.sandbox, address, {
    models,
    pull: [{ total: 4_700_000, steps: 4 }],
  });
  mkdirSync(join(s.sandbox.configHome, "zumli-ai"), { recursive: true });
  writeFileSync(
    join(s.sandbox.configHome, "zumli-ai", "settings.json"),
    JSON.stringify({ engine_address: address }),
  );
  s.app = await App.launch(s.sandbox, {
    name: `remote-model-${models.length === 0 ? "empty" : "held"}-${theme}`,
    localStorage: { "kolta.theme": theme, "zumli.model": WANTED },
    env: { OLLAMA_HOST: "", ZUMLI_TEST_REMOTE_HOSTS: REMOTE_HOST },
  });
  return engine;
}

scenario("another machine's engine holding another model", (s) => {
  let engine;
  s.setup(async () => {
    engine = await remoteOnly(s, [HELD], "light");
  });

  s.step(
    "the start uses the model it holds and pulls nothing there",
    async () => {
      await s.app.waitForText(READY);
      assert.deepEqual(pulls(engine), []);
      assert.equal(await storedModel(s.app), HELD);
      assert.ok(
        !s.sandbox.commands().includes("pull_model"),
        s.sandbox.commands().join(" "),
      );
      assert.ok(!s.sandbox.commands().includes("install_engine"));
    },
  );
});

for (const theme of ["light", "dark"]) {
  scenario(`another machine's engine holding no model, ${theme} theme`, (s) => {
    let engine;
    s.setup(async () => {
      engine = await remoteOnly(s, [], theme);
    });

    s.step(
      "asks with the size before downloading there; « Annuler » pulls nothing",
      async () => {
        await s.app.waitForSelector('[role="alertdialog"]');
        const question = await s.app.textOf('[role="alertdialog"]');
        assert.match(
          question,
          new RegExp(`${WANTED.replace(".", "\\.")} \\(≈\u00a04,7\u00a0Go\\)`),
        );
        assert.match(
          question,
          new RegExp(
            `Le moteur de ${REMOTE_HOST.replaceAll(".", "\\.")} n’a aucun modèle`,
          ),
        );
        await s.app.screenshot(`remote-download-question-${theme}`);
        await s.app.click("button=Annuler");
        await s.app.waitForText(
          "Aucun modèle sur le moteur de l’autre ordinateur.",
        );
        await s.app.screenshot(`remote-download-declined-${theme}`);
        assert.deepEqual(pulls(engine), []);
        assert.equal(await storedModel(s.app), WANTED);
      },
    );

    s.step(
      "« Réessayer » asks again; « Télécharger » pulls that model there",
      async () => {
        await s.app.click("button=Réessayer");
        await s.app.waitForSelector('[role="alertdialog"]');
        await s.app.click("button=Télécharger");
        await s.app.waitForText(READY);
        assert.deepEqual(
          pulls(engine).map((r) => JSON.parse(r.body).model),
          [WANTED],
        );
        assert.equal(await storedModel(s.app), WANTED);
      },
    );
  });
}
