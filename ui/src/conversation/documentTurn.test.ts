import { afterEach, describe, expect, it } from 'vitest';
import { forgetContexts } from '../attachments/budget';
import { EMBEDDING_MODEL } from '../attachments/documentIndex';
import { installFakeBridge, type FakeBridge } from '../bridge/fakeBridge';
import type { AttachmentRecord, ConversationRecord, MessageRecord } from '../store/records';
import type { EngineAbilities } from '../models/chosenModel';
import {
  DOCUMENTS_DECLINED,
  INDEX_MODEL_DECLINED,
  SERVER_NO_EMBEDDING,
  prepareDocuments,
} from './documentTurn';
import { buildEngineMessages } from './engineMessages';
import { runTurn } from './turn';
import type { TurnQuestion } from './question';
import type { TurnContext } from './turn';

const FACT = 'Le dossier ZX-4471 porte un montant dû de 8 930 euros.';

function report(pages: number, factPage: number): AttachmentRecord {
  const text = Array.from({ length: pages }, (_, i) => {
    const filler = Array.from({ length: 40 }, (_, l) => `Section ${i + 1}.${l} activité ordinaire.`).join(
      '\n',
    );
    return `[Page ${i + 1}]\n${i + 1 === factPage ? `${FACT}\n` : ''}${filler}`;
  }).join('\n\n');
  return { name: 'Rapport.pdf', kind: 'document', data: text, size: 1000, docType: 'pdf', pages };
}

/** A few axes of meaning: enough for the search to be real. */
function embed(text: string): number[] {
  const lower = text.toLowerCase();
  return [/montant|euros/.test(lower) ? 1 : 0, /section/.test(lower) ? 1 : 0, 0.1];
}

const can = { install: true, download: true, embeddings: true, pictures: true };
const LOCAL_ENGINE: EngineAbilities = { address: 'http://localhost:11434', remote: false, can };
const SERVER: EngineAbilities = {
  address: 'https://gpu.example.org/v1',
  remote: true,
  can: { ...can, install: false, download: false },
};
/** The engine the core describes in the test running. */
let engineInUse = LOCAL_ENGINE;

function host(answers: { download?: boolean; sendStart?: boolean } = {}) {
  let conversation: ConversationRecord = { id: 'c', title: 't', msgs: [], updated: 0 };
  const shown: string[] = [];
  const turnHost: TurnContext = {
    engine: () => Promise.resolve(engineInUse),
    updateConversation: (_id, change) => {
      conversation = change(conversation);
    },
    setBusy: () => {},
    stickToBottom: () => {},
    agentMode: () => null,
    approve: () => Promise.resolve(true),
    ask: (prompt: TurnQuestion | null) => {
      if (prompt === null) return;
      shown.push(prompt.phase === 'index' ? `index ${prompt.percent}` : prompt.phase);
      if (prompt.phase === 'ask') prompt.answer(answers.download ?? true);
      if (prompt.phase === 'fallback') {
        shown.push(prompt.reason);
        prompt.answer(answers.sendStart ?? false);
      }
    },
    saveNow: () => {},
  };
  return { turnHost, shown, conversation: () => conversation };
}

function engine(context: number, embeddingReady: boolean): FakeBridge {
  return installFakeBridge()
    .reply('model_context', { contextLength: context })
    .reply('setup_status', {
      engine: 'ok',
      ollama_up: true,
      model_ready: embeddingReady,
      remote: false,
      address: 'http://localhost:11434',
    })
    .on('embed_texts', (args, context) => {
      const texts = args.texts as string[];
      for (let at = 0; at < texts.length; at += 16) {
        const batch = texts.slice(at, at + 16);
        context
          .channel('onProgress')
          .send({ done: at + batch.length, total: texts.length, vectors: batch.map(embed) });
      }
      return { count: texts.length, dimensions: 3 };
    });
}

let bridge: FakeBridge | undefined;
afterEach(() => {
  bridge?.uninstall();
  forgetContexts();
});

describe('prepareDocuments', () => {
  it('sends a document that fits whole, asking the engine for the context it needs', async () => {
    bridge = engine(32768, true);
    const { turnHost } = host();
    const small: MessageRecord[] = [{ role: 'user', content: 'Résume', atts: [report(2, 1)] }];
    expect(await prepareDocuments(turnHost, 'c', small, 'm')).toStrictEqual({
      history: small,
      numCtx: 10240,
    });
    // Fifteen pages (about 6,500 tokens) need more, still less than the model reads.
    const larger: MessageRecord[] = [{ role: 'user', content: 'Résume', atts: [report(15, 1)] }];
    const prepared = await prepareDocuments(turnHost, 'c', larger, 'm');
    expect(prepared!.history).toBe(larger);
    expect(prepared!.numCtx).toBe(16384);
    expect(bridge.names()).toStrictEqual(['model_context']);
  });

  it('indexes a long document once, with progress, and sends the passage of the late page', async () => {
    bridge = engine(4096, true);
    const { turnHost, shown, conversation } = host();
    const history: MessageRecord[] = [
      { role: 'user', content: 'Quel montant pour ZX-4471 ?', atts: [report(60, 52)] },
    ];
    const prepared = await prepareDocuments(turnHost, 'c', history, 'm');
    const sent = prepared!.history;
    expect(sent[0].atts![0].index!.model).toBe(EMBEDDING_MODEL);
    expect(sent[0].sources![0]).toMatchObject({ doc: 'Rapport.pdf', page: 52, where: 'p.\u00a052' });
    expect(sent[0].sources![0].text).toContain(FACT);
    expect(shown.at(-1)).toBe('index 100');
    // The conversation keeps what was made; the message holds passages, never the whole text.
    expect(conversation().msgs[0].atts![0].index).toBeDefined();
    const [, message] = buildEngineMessages(sent);
    expect(message.content).toContain('[Passage\u202f: Rapport.pdf · p.\u00a052]');
    expect(message.content.length).toBeLessThan(4096 * 3);

    // A later question searches the stored passages: only the question is embedded.
    const calls = bridge.calls.length;
    const next = [
      ...sent,
      { role: 'assistant' as const, content: 'r' },
      { role: 'user' as const, content: 'Et le montant ?' },
    ];
    const again = await prepareDocuments(turnHost, 'c', next, 'm');
    const embeds = bridge.calls.slice(calls).filter((c) => c.cmd === 'embed_texts');
    expect(embeds.map((c) => c.args.texts)).toStrictEqual([['Et le montant ?']]);
    expect(again!.history.at(-1)!.sources![0].page).toBe(52);
  });

  it('offers the start of the document when the indexing model is refused', async () => {
    bridge = engine(4096, false);
    const long: MessageRecord[] = [{ role: 'user', content: 'q', atts: [report(60, 52)] }];
    const declined = host({ download: false, sendStart: false });
    expect(await prepareDocuments(declined.turnHost, 'c', long, 'm')).toBeNull();
    expect(declined.shown).toStrictEqual(['ask', 'fallback', INDEX_MODEL_DECLINED]);

    const start = host({ download: false, sendStart: true });
    const prepared = await prepareDocuments(start.turnHost, 'c', long, 'm');
    const att = prepared!.history[0].atts![0];
    expect(att.startChars).toBeGreaterThan(1000);
    expect(buildEngineMessages(prepared!.history)[1].content.length).toBeLessThan(4096 * 3);
  });

  it('ends the reply with a sentence when nothing is sent', async () => {
    bridge = engine(4096, false);
    const { turnHost, conversation } = host({ download: false, sendStart: false });
    await runTurn(turnHost, 'c', [{ role: 'user', content: 'q', atts: [report(60, 52)] }]);
    expect(conversation().msgs.at(-1)).toStrictEqual({ role: 'assistant', content: DOCUMENTS_DECLINED });
    expect(bridge.names()).not.toContain('chat');
  });
});

describe('prepareDocuments on an OpenAI-compatible server', () => {
  afterEach(() => {
    engineInUse = LOCAL_ENGINE;
  });

  function server(models: string[]): FakeBridge {
    engineInUse = SERVER;
    return engine(4096, false).reply(
      'list_models',
      models.map((name) => ({ name, size: 0 })),
    );
  }

  it('indexes with the embedding model the server lists, downloading nothing', async () => {
    bridge = server(['qwen3-32b', 'BAAI/bge-m3-Embedding', 'text-embedding-3-small']);
    const { turnHost, shown } = host();
    const history: MessageRecord[] = [
      { role: 'user', content: 'Quel montant pour ZX-4471 ?', atts: [report(60, 52)] },
    ];
    const prepared = await prepareDocuments(turnHost, 'c', history, 'qwen3-32b');
    expect(prepared!.history[0].atts![0].index!.model).toBe('BAAI/bge-m3-Embedding');
    expect(prepared!.history[0].sources![0].page).toBe(52);
    expect(shown).not.toContain('ask');
    expect(bridge.names()).not.toContain('setup_status');
    expect(bridge.names()).not.toContain('pull_model');
    // Passages and question alike go through that model.
    const models = bridge.calls.filter((c) => c.cmd === 'embed_texts').map((c) => c.args.model);
    expect(new Set(models)).toStrictEqual(new Set(['BAAI/bge-m3-Embedding']));
  });

  it('offers the start with its reason when the server lists no embedding model', async () => {
    bridge = server(['qwen3-32b', 'llama-3.3-70b']);
    const { turnHost, shown } = host({ sendStart: true });
    const long: MessageRecord[] = [{ role: 'user', content: 'q', atts: [report(60, 52)] }];
    const prepared = await prepareDocuments(turnHost, 'c', long, 'qwen3-32b');
    expect(shown).toStrictEqual(['fallback', SERVER_NO_EMBEDDING]);
    expect(prepared!.history[0].atts![0].startChars).toBeGreaterThan(1000);
    expect(bridge.names()).not.toContain('embed_texts');
  });
});
