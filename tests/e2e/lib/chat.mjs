// What the scenarios do with the composer and read from the engine's record, written once.

/** Types `text` into the composer and sends it with Enter. */
export async function send(app, text) {
  await app.type('textarea', text);
  await app.browser.keys('Enter');
}

/** The bodies of the chat requests the engine received, parsed, in order; the first `skip` left out. */
export function chatRequests(sandbox, skip = 0) {
  return sandbox
    .engineRequests()
    .filter((r) => r.path === '/api/chat')
    .slice(skip)
    .map((r) => JSON.parse(r.body));
}
