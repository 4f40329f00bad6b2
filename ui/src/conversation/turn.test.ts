import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, installFakeBridge, type FakeBridge, untilCancelled } from '../bridge/fakeBridge';
import type { AttachmentRecord, ConversationRecord, MessageRecord } from '../store/records';
import { currentModel, DOWNLOADED_MODELS } from '../models/chosenModel';
import { MAIN_SYSTEM_PROMPT } from './engineMessages';
import { measuredMeta, runTurn, VISION_CANCELLED, VISION_DECLINED } from './turn';
import type { TurnQuestion } from './question';
import type { TurnContext } from './turn';

const ENGINE_DOWN = 'Impossible de joindre le moteur local. Redémarrez ZUMLI AI.';
const picture: AttachmentRecord = {
  name: 'image.jpg',
  kind: 'image',
  data: 'data:image/jpeg;base64,SlBFRw==',
  size: 4,
};
const ask = (content: string, atts?: AttachmentRecord[]): MessageRecord =>
  atts ? { role: 'user', content, atts } : { role: 'user', content };

/** This machine's engine, as the core describes it. */
const LOCAL_ENGINE = {
  address: 'http://localhost:11434',
  remote: false,
  can: { install: true, download: true, embeddings: true, pictures: true },
};

/** A main screen reduced to what a turn touches, recording every state the reply goes through. */
function screenHost(options: { root?: string; visionAnswer?: boolean } = {}) {
  let list: ConversationRecord[] = [{ id: 'c1', title: 't', msgs: [], updated: 1 }];
  const replies: string[] = [];
  const busy: boolean[] = [];
  /** What the reply showed of the vision model, in order ("ask ≈ N", "download P% detail", "none"). */
  const vision: string[] = [];
  let cancelDownload: () => void = () => {};
  /** The last message of the conversation at each saveNow. */
  const saved: (MessageRecord | undefined)[] = [];
  const host: TurnContext = {
    engine: () => Promise.resolve(LOCAL_ENGINE),
    updateConversation: (id, change) => {
      list = list.map((c) => (c.id === id ? change(c) : c));
      const last = list.find((c) => c.id === id)?.msgs.at(-1);
      if (last && last.content !== replies.at(-1)) replies.push(last.content);
    },
    setBusy: (value) => busy.push(value),
    stickToBottom: () => {},
    agentMode: () => (options.root ? { root: options.root, auto: false } : null),
    approve: () => Promise.resolve(true),
    ask: (prompt: TurnQuestion | null) => {
      if (prompt === null) vision.push('none');
      else if (prompt.phase === 'ask') {
        vision.push(`ask ${prompt.conversationId} ${prompt.approxBytes}`);
        prompt.answer(options.visionAnswer ?? true);
      } else if (prompt.phase === 'download') {
        vision.push(`download ${prompt.percent} ${prompt.detail ?? '-'}`);
        cancelDownload = prompt.cancel;
      }
    },
    saveNow: () => saved.push(list[0]?.msgs.at(-1)),
  };
  return {
    host,
    busy,
    saved,
    replies,
    vision,
    /** The "Annuler" of the vision download last shown. */
    cancelDownload: () => cancelDownload(),
    conversation: () => list[0],
    remove: () => {
      list = [];
    },
  };
}

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
});
afterEach(() => bridge.uninstall());

describe('measuredMeta', () => {
  it.each([
    ['nothing arrived', 0, 0, 0, { model: 'm' }],
    ['one fragment: its delay, no speed', 1, 300, 300, { model: 'm', firstTokenMs: 200 }],
    [
      'eleven fragments over two seconds',
      11,
      300,
      2300,
      { model: 'm', firstTokenMs: 200, tokensPerSecond: 5 },
    ],
  ])('%s', (_, received, firstAt, lastAt, meta) => {
    expect(measuredMeta('m', received, 100, firstAt, lastAt)).toStrictEqual(meta);
  });
});

describe('runTurn', () => {
  it('streams the reply into a new assistant message with the current model', async () => {
    localStorage.setItem('zumli.model', 'llama3.2:3b');
    bridge.on('chat', (_, { channel }) => {
      for (const fragment of ['Bon', 'jour', ' **toi**', ' !\n']) channel('onToken').send(fragment);
      return {
        load_duration: 20_000_000,
        prompt_eval_duration: 300_000_000,
        eval_count: 84,
        eval_duration: 2e9,
      };
    });
    const s = screenHost();
    const history = [ask('Salut')];
    const before = Date.now();
    await runTurn(s.host, 'c1', history);

    // The reply keeps who answered and how fast.
    expect(s.conversation().msgs).toStrictEqual([
      ask('Salut'),
      {
        role: 'assistant',
        content: 'Bonjour **toi** !\n',
        meta: { model: 'llama3.2:3b', tokensPerSecond: 42, firstTokenMs: 320 },
      },
    ]);
    expect(s.conversation().updated).toBeGreaterThanOrEqual(before);
    expect(s.busy).toStrictEqual([true, false]);
    const [call] = bridge.calls;
    expect(call.cmd).toBe('chat');
    expect(call.args.model).toBe('llama3.2:3b');
    expect(call.args.messages).toStrictEqual([
      { role: 'system', content: MAIN_SYSTEM_PROMPT },
      { role: 'user', content: 'Salut' },
    ]);
    expect(call.args.onToken).toStrictEqual({ __zumliChannel: expect.any(Number) });
    // Fragments delivered within one frame are applied together: empty reply, then the whole text.
    expect(s.replies).toStrictEqual(['', 'Bonjour **toi** !\n']);
    // Stored once the question is in, and again with the whole reply the moment it ends.
    expect(s.saved).toStrictEqual([
      { role: 'assistant', content: '' },
      {
        role: 'assistant',
        content: 'Bonjour **toi** !\n',
        meta: { model: 'llama3.2:3b', tokensPerSecond: 42, firstTokenMs: 320 },
      },
    ]);
  });

  it.each([
    ['without fragments the error text stands alone', [], `⚠️ Erreur\u202f: ${ENGINE_DOWN}`],
    [
      'after fragments it follows a blank line',
      ['Début', ' partiel'],
      `Début partiel\n\n⚠️ Erreur\u202f: ${ENGINE_DOWN}`,
    ],
  ])('a failing chat: %s', async (_, fragments, want) => {
    bridge.on('chat', (__, { channel }) => {
      for (const f of fragments) channel('onToken').send(f);
      throw new Error(ENGINE_DOWN);
    });
    const s = screenHost();
    await runTurn(s.host, 'c1', [ask('Q')]);
    expect(s.conversation().msgs.at(-1)).toStrictEqual({ role: 'assistant', content: want });
    expect(s.busy).toStrictEqual([true, false]);
  });

  it('asks before downloading the missing vision model, shows the download, then streams its answer', async () => {
    bridge
      .reply('setup_status', { engine: 'ok', ollama_up: true, model_ready: false })
      .on('pull_model', (_, { channel }) => {
        channel('onProgress').send({ status: 'pulling manifest' });
        channel('onProgress').send({
          status: 'pulling a',
          digest: 'a',
          total: 3_300_000_000,
          completed: 1_320_000_000,
        });
        return null;
      })
      .on('chat', (_, { channel }) => {
        channel('onToken').send('Un chat.');
        return null;
      });
    // A picture question ignores agent mode.
    const s = screenHost({ root: '/tmp/projet' });
    await runTurn(s.host, 'c1', [ask('Analyse ce(s) fichier(s).', [picture])]);

    expect(s.vision).toStrictEqual([
      'ask c1 3300000000',
      'download 0 -',
      'download 40 1,3\u00a0Go sur 3,3\u00a0Go',
      'none',
    ]);
    expect(s.replies).toStrictEqual(['', 'Un chat.']);
    expect(bridge.names()).toStrictEqual(['list_models', 'setup_status', 'pull_model', 'chat']);
    expect(bridge.calls[2].args.model).toBe('qwen3-vl:4b');
    expect(bridge.calls[3].args).toMatchObject({
      model: 'qwen3-vl:4b',
      messages: [
        { role: 'system' },
        { role: 'user', content: 'Analyse ce(s) fichier(s).', images: ['SlBFRw=='] },
      ],
    });
    expect(s.conversation().msgs.at(-1)!.meta).toStrictEqual({ model: 'qwen3-vl:4b' });
  });

  it('downloads nothing when the user declines the vision model', async () => {
    bridge.reply('setup_status', { engine: 'ok', ollama_up: true, model_ready: false });
    const s = screenHost({ visionAnswer: false });
    await runTurn(s.host, 'c1', [ask('Q', [picture])]);
    expect(bridge.names()).toStrictEqual(['list_models', 'setup_status']);
    expect(s.vision).toStrictEqual(['ask c1 3300000000', 'none']);
    expect(s.conversation().msgs.at(-1)).toStrictEqual({ role: 'assistant', content: VISION_DECLINED });
    expect(s.busy).toStrictEqual([true, false]);
  });

  it('shows nothing about the vision model when it is already there', async () => {
    bridge.reply('setup_status', { engine: 'ok', ollama_up: true, model_ready: true }).reply('chat', null);
    const s = screenHost();
    await runTurn(s.host, 'c1', [ask('Q', [picture])]);
    expect(bridge.names()).toStrictEqual(['list_models', 'setup_status', 'chat']);
    expect(s.replies).toStrictEqual(['']);
    expect(s.vision).toStrictEqual([]);
  });

  it('reports a failed vision download as the reply', async () => {
    bridge
      .reply('setup_status', { engine: 'ok', ollama_up: true, model_ready: false })
      .fail('pull_model', 'Disque plein.');
    const s = screenHost();
    await runTurn(s.host, 'c1', [ask('Q', [picture])]);
    expect(s.conversation().msgs.at(-1)!.content).toBe('⚠️ Erreur\u202f: Disque plein.');
    expect(s.vision.at(-1)).toBe('none');
  });

  it('runs the agent loop in agent mode and keeps its steps and final text', async () => {
    let round = 0;
    bridge
      .on('chat_tools', () =>
        round++ === 0
          ? {
              role: 'assistant',
              content: '',
              tool_calls: [{ function: { name: 'list_dir', arguments: { path: '.' } } }],
            }
          : { role: 'assistant', content: '  Le dossier est vide.  ' },
      )
      .reply('fs_list', []);
    const s = screenHost({ root: '/home/ana/projet' });
    await runTurn(s.host, 'c1', [
      ask('Que contient le dossier ?'),
      { role: 'assistant', content: 'R' },
      ask('Et maintenant ?'),
    ]);

    const reply = s.conversation().msgs.at(-1)!;
    expect(reply.content).toBe('Le dossier est vide.');
    expect(reply.steps).toMatchObject([
      { name: 'list_dir', args: { path: '.' }, status: 'ok', out: '(dossier vide)' },
    ]);
    expect(bridge.names()).toStrictEqual(['chat_tools', 'fs_list', 'chat_tools']);
    const messages = bridge.calls[0].args.messages as { role: string; content: string }[];
    expect(messages[0].role).toBe('system');
    expect(messages[0].content.startsWith(`${MAIN_SYSTEM_PROMPT}\n\nMODE AGENT`)).toBe(true);
    expect(messages[0].content).toContain('/home/ana/projet');
    expect(messages.slice(1)).toStrictEqual([
      { role: 'user', content: 'Que contient le dossier ?' },
      { role: 'assistant', content: 'R' },
      { role: 'user', content: 'Et maintenant ?' },
    ]);
  });

  it('keeps steps and appends the error when the agent loop fails', async () => {
    let round = 0;
    bridge.on('chat_tools', () => {
      if (round++ > 0) throw new Error('Le modèle ne répond plus.');
      return {
        role: 'assistant',
        content: '',
        tool_calls: [{ function: { name: 'read_file', arguments: '{"path":"a"}' } }],
      };
    });
    bridge.reply('fs_read', 'contenu');
    const s = screenHost({ root: '/p' });
    await runTurn(s.host, 'c1', [ask('Lis a')]);
    const reply = s.conversation().msgs.at(-1)!;
    expect(reply.content).toBe('⚠️ Erreur\u202f: Le modèle ne répond plus.');
    expect(reply.steps).toMatchObject([{ name: 'read_file', status: 'ok', out: 'contenu' }]);
  });

  it('changes nothing once the conversation is deleted during the reply', async () => {
    const s = screenHost();
    bridge.on('chat', (_, { channel }) => {
      s.remove();
      channel('onToken').send('perdu');
      return null;
    });
    await runTurn(s.host, 'c1', [ask('Q')]);
    expect(s.conversation()).toBeUndefined();
    expect(s.busy).toStrictEqual([true, false]);
  });
});

describe('stopping a turn', () => {
  it('shows an agent-mode reply once when its last fragments were still held back at the end', async () => {
    bridge.on('chat_tools', (_args, { channel }) => {
      // Two fragments in a row: the second waits for the next visible update when the loop ends.
      channel('onToken').send('Commande ');
      channel('onToken').send('faite.');
      return { role: 'assistant', content: 'Commande faite.' };
    });
    const s = screenHost({ root: '/home/ana/projet' });
    await runTurn(s.host, 'c1', [ask('Lance-la')]);
    expect(s.conversation().msgs.at(-1)!.content).toBe('Commande faite.');
  });

  it('streams an agent-mode reply, then keeps the text that arrived and marks the reply stopped', async () => {
    const started = deferred<void>();
    bridge.on('chat_tools', (_args, { channel, signal }) => {
      channel('onToken').send('Je ');
      channel('onToken').send('réfléchis');
      started.resolve();
      return untilCancelled(signal);
    });
    const s = screenHost({ root: '/home/ana/projet' });
    const stop = new AbortController();
    const turn = runTurn(s.host, 'c1', [ask('Range')], stop.signal);
    await started.promise;
    await vi.waitFor(() => expect(s.replies.at(-1)).toBe('Je réfléchis'));
    stop.abort();
    await turn;
    expect(s.conversation().msgs.at(-1)).toMatchObject({
      role: 'assistant',
      content: 'Je réfléchis',
      stopped: true,
      meta: { model: currentModel(DOWNLOADED_MODELS) },
    });
    expect(s.conversation().msgs.at(-1)!.meta!.firstTokenMs).toBeGreaterThanOrEqual(0);
    expect(s.busy).toStrictEqual([true, false]);
    expect(bridge.cancelled).toStrictEqual(['chat_tools']);
  });

  it('stops the vision model’s download without leaving its progress line as the reply', async () => {
    const started = deferred<void>();
    bridge
      .reply('setup_status', { engine: 'ok', ollama_up: true, model_ready: false })
      .on('pull_model', (_args, { channel, signal }) => {
        channel('onProgress').send({ total: 100, completed: 40 });
        started.resolve();
        return untilCancelled(signal);
      });
    const s = screenHost();
    const stop = new AbortController();
    const turn = runTurn(s.host, 'c1', [ask('Et ça ?', [picture])], stop.signal);
    await started.promise;
    stop.abort();
    await turn;
    expect(s.conversation().msgs.at(-1)).toStrictEqual({ role: 'assistant', content: '', stopped: true });
    expect(bridge.cancelled).toStrictEqual(['pull_model']);
    expect(bridge.names()).not.toContain('chat');
  });

  it('cancels the vision download from the reply: a calm reply, nothing stopped, nothing asked of the engine', async () => {
    const started = deferred<void>();
    bridge
      .reply('setup_status', { engine: 'ok', ollama_up: true, model_ready: false })
      .on('pull_model', (_args, { channel, signal }) => {
        channel('onProgress').send({ total: 100, completed: 40 });
        started.resolve();
        return untilCancelled(signal);
      });
    const s = screenHost();
    const turn = runTurn(s.host, 'c1', [ask('Et ça ?', [picture])], new AbortController().signal);
    await started.promise;
    s.cancelDownload();
    await turn;
    expect(s.conversation().msgs.at(-1)).toStrictEqual({ role: 'assistant', content: VISION_CANCELLED });
    expect(s.vision.at(-1)).toBe('none');
    expect(bridge.cancelled).toStrictEqual(['pull_model']);
    expect(bridge.names()).not.toContain('chat');
    expect(s.busy).toStrictEqual([true, false]);
  });

  it('takes the vision question away when the reply is stopped before the user answers', async () => {
    bridge.reply('setup_status', { engine: 'ok', ollama_up: true, model_ready: false });
    const stop = new AbortController();
    const s = screenHost();
    s.host.ask = (prompt) => {
      s.vision.push(prompt === null ? 'none' : prompt.phase);
      if (prompt?.phase === 'ask') stop.abort();
    };
    await runTurn(s.host, 'c1', [ask('Et ça ?', [picture])], stop.signal);
    expect(s.vision).toStrictEqual(['ask', 'none']);
    expect(s.conversation().msgs.at(-1)).toStrictEqual({ role: 'assistant', content: '', stopped: true });
    expect(bridge.names()).toStrictEqual(['list_models', 'setup_status']);
  });
});
