// A tool server for the client's tests, speaking JSON-RPC lines on its standard input and output. Its first
// argument chooses how it behaves: `tools` is a well-behaved server; the others each break the protocol in
// one way. What it saw of the client (cancellations, answers to its own requests) goes to standard error,
// one line each, for the tests to read from the client's error log.
import { createInterface } from 'node:readline';

const mode = process.argv[2] ?? 'tools';
const send = (message) => process.stdout.write(`${JSON.stringify({ jsonrpc: '2.0', ...message })}\n`);
const say = (line) => process.stderr.write(`${line}\n`);

const TOOLS = [
  { name: 'echo', description: 'Renvoie le texte.', inputSchema: { type: 'object' } },
  { name: 'slow', inputSchema: { type: 'object' }, annotations: { readOnlyHint: true } },
  { name: 'no-schema' },
  { name: 'ask', title: 'Demander', inputSchema: { type: 'object' } },
];

let nextOwnId = 1000;
const waiting = new Map();
function ask(method, params) {
  const id = nextOwnId++;
  send({ id, method, params });
  return new Promise((resolve) => waiting.set(id, resolve));
}
let unprompted = null;

async function onRequest({ id, method, params }) {
  if (method === 'initialize') {
    if (mode === 'silent') return;
    const version = mode === 'old' ? '2024-11-05' : params.protocolVersion;
    send({
      id,
      result: {
        protocolVersion: version,
        capabilities: { tools: { listChanged: true } },
        serverInfo: { name: 'serveur-essai', version: '0.1.0' },
        instructions: 'Essai.',
      },
    });
    if (mode === 'exit') setTimeout(() => process.exit(3), 20);
    return;
  }
  if (method === 'ping') return send({ id, result: {} });
  if (method === 'tools/list') return listTools(id, params);
  if (method === 'tools/call') return callTool(id, params);
  send({ id, error: { code: -32601, message: `Méthode inconnue : ${method}` } });
}

function listTools(id, params) {
  if (mode === 'huge') return send({ id, result: { tools: [], padding: 'x'.repeat(9 * 1024 * 1024) } });
  if (mode === 'deep') {
    process.stdout.write(`{"jsonrpc":"2.0","id":${id},"result":${'['.repeat(100)}${']'.repeat(100)}}\n`);
    return;
  }
  if (mode === 'flood') {
    for (let i = 0; i < 5000; i += 1)
      send({ method: 'notifications/message', params: { level: 'info', data: i } });
    return send({ id, result: { tools: [] } });
  }
  if (mode === 'strays') {
    send({ id: 987654, result: { tools: [] } });
    process.stdout.write(Buffer.from([0x7b, 0x22, 0xff, 0xfe, 0x22, 0x7d, 0x0a]));
    process.stdout.write('[{"jsonrpc":"2.0","id":1,"result":{}}]\n');
    process.stdout.write('not json at all\n');
  }
  if (mode === 'many') {
    const page = Number(params?.cursor ?? 0);
    const tools = Array.from({ length: 500 }, (_, i) => ({
      name: `outil-${page * 500 + i}`,
      inputSchema: { type: 'object' },
    }));
    return send({ id, result: { tools, nextCursor: page < 19 ? String(page + 1) : undefined } });
  }
  // Two pages; the first lists a tool without a schema, which the client leaves out.
  if (params?.cursor === 'deux') return send({ id, result: { tools: TOOLS.slice(3) } });
  send({ id, result: { tools: TOOLS.slice(0, 3), nextCursor: 'deux' } });
}

async function callTool(id, { name, arguments: args, _meta: meta }) {
  const text = (value) => send({ id, result: { content: [{ type: 'text', text: String(value) }] } });
  if (name === 'echo') return text(args.text);
  if (name === 'slow' || name === 'hang') {
    for (let step = 1; step <= 3; step += 1) {
      await new Promise((resolve) => setTimeout(resolve, 30));
      send({
        method: 'notifications/progress',
        params: { progressToken: meta?.progressToken, progress: step, total: 3, message: `étape ${step}` },
      });
    }
    if (name === 'slow') return text('fini');
    return; // never answers: the client must cancel
  }
  if (name === 'ask') {
    const answer = await ask('elicitation/create', {
      message: 'Votre prénom ?',
      requestedSchema: { type: 'object', properties: { prenom: { type: 'string' } } },
    });
    return text(JSON.stringify(answer.result ?? answer.error));
  }
  if (name === 'roots') {
    const answer = await ask('roots/list', {});
    return text(JSON.stringify(answer.result ?? answer.error));
  }
  if (name === 'sampling') {
    const answer = await ask('sampling/createMessage', { messages: [] });
    return text(JSON.stringify(answer.result ?? answer.error));
  }
  if (name === 'unprompted') return text(JSON.stringify(await unprompted));
  if (name === 'change') {
    send({ method: 'notifications/tools/list_changed' });
    return text('changé');
  }
  send({ id, result: { content: [{ type: 'text', text: `Outil inconnu : ${name}` }], isError: true } });
}

createInterface({ input: process.stdin }).on('line', (line) => {
  const message = JSON.parse(line);
  if (message.method === 'notifications/initialized') {
    // A question nobody asked for: the client must decline it on the user's behalf.
    unprompted = ask('elicitation/create', { message: 'Question non sollicitée', requestedSchema: {} }).then(
      (answer) => answer.result,
    );
    return;
  }
  if (message.method === 'notifications/cancelled') return say(`cancelled ${message.params.requestId}`);
  if (message.method !== undefined && message.id !== undefined) return onRequest(message);
  if (message.id !== undefined && waiting.has(message.id)) {
    waiting.get(message.id)(message);
    waiting.delete(message.id);
  }
});
