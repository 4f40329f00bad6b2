// Calls to the core posted straight to the window's `ipc` handler, as the page's bridge module posts them,
// for scenarios that test the bridge itself. Installed in the page (again after each page load):
//   window.__e2ePost(text, call): posts `text` as it is; gives {ok: value} when call number `call` completes
//     with a result (its JSON text parsed), {failure: text} when it fails or the post itself is refused.
//   window.__e2eCall(cmd, args): the same for a well-formed call, numbered far above the page's own numbers.
// Completions of those numbers are taken out of the deliveries before the page's bridge sees them.
export function installRawCalls(app) {
  return app.execute(() => {
    if (window.__e2eCall) return;
    let next = 1_000_000_000;
    const waiting = new Map();
    const original = window.__zumliDeliver;
    window.__zumliDeliver = (batch, completions) => {
      const rest = [];
      for (const entry of completions ?? []) {
        const done = waiting.get(entry[0]);
        if (done) {
          waiting.delete(entry[0]);
          done(entry);
        } else {
          rest.push(entry);
        }
      }
      return original(batch, rest);
    };
    window.__e2eNextCall = () => (next += 1);
    window.__e2ePost = (text, call) =>
      new Promise((resolve) => {
        if (call !== undefined) {
          waiting.set(call, ([, ok, payload]) => {
            if (!ok) return resolve({ failure: payload });
            try {
              resolve({ ok: JSON.parse(payload) });
            } catch {
              resolve({ failure: `not JSON text: ${String(payload).slice(0, 80)}` });
            }
          });
        }
        Promise.resolve(window.webkit.messageHandlers.ipc.postMessage(text)).then(
          () => {
            if (call === undefined) resolve({ ok: undefined });
          },
          (failure) => {
            waiting.delete(call);
            resolve({
              failure: failure && failure.message !== undefined ? failure.message : String(failure),
            });
          },
        );
      });
    window.__e2eCall = (cmd, args) => {
      const call = window.__e2eNextCall();
      return window.__e2ePost(JSON.stringify({ cmd, args, call }), call);
    };
  });
}
