// A command the model runs that fails is shown as a failure, in both themes: a command not found (exit 127)
// and a command that exits 3 are drawn as failed steps, open on their output, with their own icon, word and
// colour; a command that succeeds beside them stays a closed success.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { App } from "../lib/app.mjs";
import { send } from "../lib/chat.mjs";
import { waitFor } from "../lib/sandbox.mjs";
import { scenario } from "../lib/scenario.mjs";
import { signedInStorage } from "../lib/session.mjs";

const MODEL = "qwen3:4b-instruct";
const USER = { id: "5b1d7e3c-2a4f-4c6e-9d8b-0f1e2a3b4c5d", name: "Nadia" };
const call = (name, args) => ({ function: { name, arguments: args } });

/** The steps of the last reply: [{cls, open, failed, colour, out}]. */
function lastSteps(app) {
  return app.execute(() => {
    const rows = document.querySelectorAll(".row-ai");
    const last = rows[rows.length - 1];
    return [...(last?.querySelectorAll(".steps > details") ?? [])].map((d) => {
      const badge = d.querySelector(".step-failed");
      return {
        cls: d.className,
        open: d.open,
        failed: badge?.textContent ?? null,
        colour: badge ? getComputedStyle(badge).color : null,
        out: d.querySelector("pre")?.textContent ?? null,
      };
    });
  });
}

for (const [theme, error] of [
  ["light", "rgb(179, 38, 30)"],
  ["dark", "rgb(227, 94, 86)"],
]) {
  scenario(`failed commands drawn as failures (${theme} theme)`, (s) => {
    s.step("runs three commands, two of which fail", async () => {
      const work = join(s.sandbox.root, "projet");
      mkdirSync(work);
      s.sandbox.installEngine();
      s.sandbox.writeScenario({
        models: [MODEL],
        chat: [
          {
            tool_calls: [
              call("run_command", { command: "outil-introuvable --version" }),
              call("run_command", { command: "exit 3" }),
              call("run_command", { command: "echo bonjour" }),
            ],
          },
          { reply: "Deux commandes ont échoué." },
        ],
      });
      await s.sandbox.startEngine();
      s.app = await App.launch(s.sandbox, {
        name: `failed-step-${theme}`,
        localStorage: signedInStorage(USER, MODEL, {
          "kolta.root": work,
          "kolta.auto": "1",
          "kolta.theme": theme,
        }),
      });
      await s.app.waitForText(`Bonjour ${USER.name}`);
      await send(s.app, "Essaie ces commandes");
      // Where the machine cannot isolate commands, each one asks, even in Auto mode: allowed here.
      await waitFor(
        () =>
          s.app.execute(() => {
            const allow = [...document.querySelectorAll("button")].find(
              (b) => b.textContent === "Autoriser",
            );
            allow?.click();
            return document.body.innerText.includes(
              "Deux commandes ont échoué.",
            );
          }),
        { what: "the reply after the commands", timeout: 60000 },
      );
      await s.app.waitForText("Deux commandes ont échoué.");
      await s.app.settled();
      const steps = await lastSteps(s.app);
      assert.deepEqual(
        steps.map(({ cls, open, failed }) => [cls, open, failed]),
        [
          ["step err", true, "Échec"],
          ["step err", true, "Échec"],
          ["step ok", false, null],
        ],
      );
      assert.match(steps[0].out, /^code de sortie : 127\n/);
      assert.match(steps[1].out, /^code de sortie : 3\n/);
      assert.equal(steps[0].colour, error);
      const hidden = await s.app.execute(() =>
        [
          ...document.querySelectorAll(".steps > details:last-child .sr-only"),
        ].map((e) => e.textContent),
      );
      assert.deepEqual(hidden, [", réussi"]);
      await s.app.screenshot(`failed-step-${theme}`);
    });
  });
}
