import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, installFakeBridge, type FakeBridge, untilCancelled } from '../bridge/fakeBridge';
import { ApprovalController } from './approvals';
import { MAX_CALLS, REFUSED, runAgent, STEP_STOPPED, TOO_MANY_STEPS } from './runAgent';
import { isCancelled } from '../bridge';
import type { ApprovalCallback, EngineMessage, StepRecord } from './types';

const ROOT = '/home/ada/projet';
const PROMPT = 'Tu es un agent.';
const HISTORY: EngineMessage[] = [{ role: 'user', content: 'Range le dossier' }];

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
  localStorage.clear();
});
afterEach(() => bridge.uninstall());

/** Scripts `chat_tools` to give these replies in order (the last one repeats). */
function engineReplies(...replies: (object | null)[]) {
  let next = 0;
  bridge.on('chat_tools', () => replies[Math.min(next++, replies.length - 1)]);
}

const toolCall = (name: string, args: unknown) => ({ function: { name, arguments: args } });
const chatCalls = () => bridge.calls.filter((c) => c.cmd === 'chat_tools');
const sentMessages = (i: number) => chatCalls()[i].args.messages as EngineMessage[];

function recorder() {
  const reports: StepRecord[][] = [];
  return { reports, onSteps: (steps: StepRecord[]) => reports.push(steps) };
}

/** The model as the chat screen gives it: read from storage at every engine call. */
const storedModel = () => localStorage.getItem('zumli.model') ?? 'qwen2.5-coder:14b';
const never = () => Promise.reject(new Error('no approval expected'));

describe('runAgent', () => {
  it('ends the turn with an empty text and its steps when the engine answers without a message', async () => {
    engineReplies(
      { role: 'assistant', content: '', tool_calls: [toolCall('read_file', { path: 'a.txt' })] },
      null,
    );
    bridge.reply('fs_read', 'texte');
    const { onSteps } = recorder();

    const result = await runAgent(PROMPT, HISTORY, ROOT, false, never, onSteps, { model: storedModel });
    expect(result.text).toBe('');
    expect(result.steps.map((s) => [s.name, s.status])).toEqual([['read_file', 'ok']]);
    expect(bridge.names()).toEqual(['chat_tools', 'fs_read', 'chat_tools']);
  });

  it('gives a plain answer at once, trimmed, with no steps', async () => {
    localStorage.setItem('zumli.model', 'mistral:7b');
    engineReplies({ role: 'assistant', content: '  Bonjour !\n' });
    const { reports, onSteps } = recorder();

    await expect(
      runAgent(PROMPT, HISTORY, ROOT, false, never, onSteps, { model: storedModel }),
    ).resolves.toEqual({
      text: 'Bonjour !',
      steps: [],
    });
    expect(bridge.names()).toEqual(['chat_tools']);
    const { model, messages, tools } = chatCalls()[0].args as {
      model: string;
      messages: EngineMessage[];
      tools: { type: string; function: { name: string; parameters: { required: string[] } } }[];
    };
    expect(model).toBe('mistral:7b');
    expect(messages).toEqual([{ role: 'system', content: PROMPT }, ...HISTORY]);
    expect(tools.map((t) => t.function.name)).toEqual([
      'list_dir',
      'read_file',
      'write_file',
      'edit_file',
      'make_dir',
      'delete_path',
      'run_command',
    ]);
    expect(tools[6]).toEqual({
      type: 'function',
      function: {
        name: 'run_command',
        description: 'Exécute une commande shell dans le dossier de travail. Non interactif uniquement.',
        parameters: {
          type: 'object',
          properties: {
            command: { type: 'string', description: 'Commande à exécuter' },
            timeout_seconds: {
              type: 'number',
              description: 'Délai max en secondes (défaut 60, max 600), ex. 300 pour npm install',
            },
          },
          required: ['command'],
        },
      },
    });
    expect(reports).toEqual([]);
  });

  it('executes a tool call, shows a cut output and gives the model the whole result', async () => {
    const big = 'é'.repeat(5000);
    const first = {
      role: 'assistant',
      content: 'Je lis.',
      tool_calls: [toolCall('read_file', { path: 'a.txt' })],
    };
    engineReplies(first, { role: 'assistant', content: 'Fini.' });
    bridge.on('fs_read', () => {
      // The model is read anew for every call.
      localStorage.setItem('zumli.model', 'autre:1b');
      return big;
    });
    const { reports, onSteps } = recorder();

    const result = await runAgent(PROMPT, HISTORY, ROOT, false, never, onSteps, { model: storedModel });

    expect(bridge.names()).toEqual(['chat_tools', 'fs_read', 'chat_tools']);
    expect(bridge.calls[1].args).toEqual({ root: ROOT, path: 'a.txt' });
    expect(chatCalls()[1].args.model).toBe('autre:1b');
    expect(sentMessages(1).slice(2)).toEqual([first, { role: 'tool', tool_name: 'read_file', content: big }]);
    expect(reports.map((r) => r.map((s) => s.status))).toEqual([['wait'], ['run'], ['ok']]);
    const out = `${'é'.repeat(3000)}\n…`;
    expect(result.text).toBe('Fini.');
    expect(result.steps).toEqual([
      { id: expect.any(String), name: 'read_file', args: { path: 'a.txt' }, status: 'ok', out },
    ]);
    expect(result.steps[0].id).toMatch(
      /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/,
    );
  });

  it('executes a call written into the text and sends it back as a proper tool call', async () => {
    engineReplies(
      { role: 'assistant', content: 'Voici : {"name": "list_dir", "arguments": {"path": "."}}' },
      { role: 'assistant', content: 'Le dossier est vide.' },
    );
    bridge.reply('fs_list', []);

    const result = await runAgent(PROMPT, HISTORY, ROOT, true, never, () => {}, { model: storedModel });

    expect(result.text).toBe('Le dossier est vide.');
    expect(sentMessages(1).slice(2)).toEqual([
      { role: 'assistant', content: '', tool_calls: [toolCall('list_dir', { path: '.' })] },
      { role: 'tool', tool_name: 'list_dir', content: '(dossier vide)' },
    ]);
  });

  it('asks before risky actions, skips refused ones and carries on', async () => {
    engineReplies(
      {
        role: 'assistant',
        content: '',
        tool_calls: [
          toolCall('write_file', '{"path": "a.txt", "content": "salut"}'),
          toolCall('delete_path', { path: 'b' }),
        ],
      },
      { role: 'assistant', content: 'Je garde b.' },
    );
    bridge.reply('fs_write', null);
    const asked: StepRecord[] = [];
    const approve = vi.fn(async (step: StepRecord) => {
      asked.push(step);
      return step.name === 'write_file';
    });
    const { reports, onSteps } = recorder();

    const result = await runAgent(PROMPT, HISTORY, ROOT, false, approve, onSteps, { model: storedModel });

    expect(asked.map((s) => [s.name, s.status])).toEqual([
      ['write_file', 'wait'],
      ['delete_path', 'wait'],
    ]);
    expect(bridge.names()).toEqual(['chat_tools', 'fs_write', 'chat_tools']);
    expect(result.steps.map((s) => [s.status, s.out])).toEqual([
      ['ok', 'OK : a.txt écrit (5 caractères).'],
      ['denied', REFUSED],
    ]);
    expect(reports.at(-1)).toEqual(result.steps);
    expect(sentMessages(1).at(-1)).toEqual({ role: 'tool', tool_name: 'delete_path', content: REFUSED });
    expect(result.text).toBe('Je garde b.');
  });

  it.each([
    [{ code: 0, stdout: 'ok', stderr: '', timed_out: false }, 'ok'],
    [{ code: 127, stdout: '', stderr: 'sh: 1: outil: not found', timed_out: false }, 'err'],
    [{ code: 1, stdout: '', stderr: '', timed_out: false }, 'err'],
    [{ code: null, stdout: '', stderr: '', timed_out: true }, 'err'],
    [{ code: 137, stdout: '', stderr: '', timed_out: false }, 'err'],
  ])('draws a command that ends with %j as %s, and the model reads its exit', async (run, status) => {
    engineReplies(
      { role: 'assistant', content: '', tool_calls: [toolCall('run_command', { command: 'outil' })] },
      { role: 'assistant', content: 'Fait.' },
    );
    bridge.reply('command_sandbox', { sandbox: 'namespaces+landlock', abi: 7, network: 'web' });
    bridge.reply('run_command', { ...run, sandbox: 'namespaces+landlock' });
    const result = await runAgent(PROMPT, HISTORY, ROOT, true, async () => true, recorder().onSteps, {
      model: storedModel,
    });
    expect(result.steps.map((s) => s.status)).toEqual([status]);
    expect(result.steps[0].out).toMatch(/^code de sortie : (\d+|délai dépassé)\n/);
  });

  it('asks before every command unless every isolation layer applies, even in Auto mode', async () => {
    const command = (c: string) => ({
      role: 'assistant',
      content: '',
      tool_calls: [toolCall('run_command', { command: c })],
    });
    const run = { code: 0, stdout: '', stderr: '', timed_out: false, sandbox: 'none' };
    for (const [answer, isolated, sandbox, network] of [
      [{ sandbox: 'namespaces+landlock', abi: 7, network: 'web' }, true, 'namespaces+landlock', 'web'],
      [{ sandbox: 'landlock', abi: 7, network: 'web' }, false, 'landlock', 'web'],
      [{ sandbox: 'namespaces', abi: 0, network: 'off' }, false, 'namespaces', 'off'],
      [{ sandbox: 'none', abi: 0, network: 'open' }, false, 'none', 'open'],
      [new Error('pas de réponse'), false, 'none', 'open'],
    ] as const) {
      bridge.uninstall();
      bridge = installFakeBridge();
      engineReplies(command('ls'), command('make'), { role: 'assistant', content: 'Fait.' });
      if (answer instanceof Error) bridge.fail('command_sandbox', answer.message);
      else bridge.reply('command_sandbox', answer);
      bridge.reply('run_command', run);
      const approve = vi.fn<ApprovalCallback>(async () => true);

      const result = await runAgent(PROMPT, HISTORY, ROOT, true, approve, recorder().onSteps, {
        model: storedModel,
      });

      expect(result.steps.map((s) => s.status)).toEqual(['ok', 'ok']);
      expect(bridge.names().filter((n) => n === 'command_sandbox')).toHaveLength(1);
      expect(approve.mock.calls.map(([step, context]) => [step.args.command, context])).toEqual(
        isolated
          ? []
          : [
              ['ls', { root: ROOT, isolated: false, sandbox, network }],
              ['make', { root: ROOT, isolated: false, sandbox, network }],
            ],
      );
    }
  });

  it('ends when the screen that would answer a pending approval goes away', async () => {
    engineReplies(
      { role: 'assistant', content: '', tool_calls: [toolCall('delete_path', { path: 'a' })] },
      { role: 'assistant', content: '', tool_calls: [toolCall('delete_path', { path: 'b' })] },
      { role: 'assistant', content: 'Rien supprimé.' },
    );
    const controller = new ApprovalController();
    const { reports, onSteps } = recorder();
    const turn = runAgent(PROMPT, HISTORY, ROOT, true, controller.request, onSteps, { model: storedModel });
    await vi.waitFor(() => expect(controller.pending()?.step.args).toEqual({ path: 'a' }));

    controller.cancelAll();

    const result = await turn;
    expect(result.steps.map((s) => s.status)).toEqual(['denied', 'denied']);
    expect(result.text).toBe('Rien supprimé.');
    expect(bridge.names()).not.toContain('fs_delete');
    expect(reports.at(-1)).toEqual(result.steps);
  });

  it('turns failing tools into error steps the model can read', async () => {
    engineReplies(
      {
        role: 'assistant',
        tool_calls: [
          toolCall('read_file', { path: '../secret' }),
          { function: { arguments: 'pas du json' } },
        ],
      },
      { role: 'assistant', content: 'Désolé.' },
    );
    bridge.fail('fs_read', 'Chemin en dehors du dossier de travail.');

    const result = await runAgent(PROMPT, HISTORY, ROOT, true, never, () => {}, { model: storedModel });

    expect(result.steps.map(({ name, args, status, out }) => ({ name, args, status, out }))).toEqual([
      {
        name: 'read_file',
        args: { path: '../secret' },
        status: 'err',
        out: 'Erreur : Chemin en dehors du dossier de travail.',
      },
      { name: '?', args: {}, status: 'err', out: 'Erreur : Outil inconnu : ?' },
    ]);
    expect(sentMessages(1).slice(-2)).toEqual([
      { role: 'tool', tool_name: 'read_file', content: 'Erreur : Chemin en dehors du dossier de travail.' },
      { role: 'tool', tool_name: '?', content: 'Erreur : Outil inconnu : ?' },
    ]);
  });

  it(`stops after ${MAX_CALLS} engine calls`, async () => {
    engineReplies({ role: 'assistant', content: '', tool_calls: [toolCall('list_dir', { path: '.' })] });
    bridge.reply('fs_list', []);

    const result = await runAgent(PROMPT, HISTORY, ROOT, false, never, () => {}, { model: storedModel });

    expect(chatCalls()).toHaveLength(MAX_CALLS);
    expect(result.steps).toHaveLength(MAX_CALLS);
    expect(result.text).toBe(TOO_MANY_STEPS);
    expect(TOO_MANY_STEPS).toBe("⚠️ Nombre maximal d'étapes atteint. Dis-moi si je dois continuer.");
  });

  it('fails with the engine failure, after reporting the steps made so far', async () => {
    let n = 0;
    bridge.on('chat_tools', () => {
      if (n++ > 0) throw new Error('Le modèle est introuvable.');
      return { role: 'assistant', content: '', tool_calls: [toolCall('list_dir', {})] };
    });
    bridge.reply('fs_list', [{ name: 'a', dir: true, size: 0 }]);
    const { reports, onSteps } = recorder();

    await expect(
      runAgent(PROMPT, HISTORY, ROOT, false, never, onSteps, { model: storedModel }),
    ).rejects.toThrow('Le modèle est introuvable.');
    expect(reports.at(-1)?.map((s) => [s.status, s.out])).toEqual([['ok', '[dossier] a']]);
  });
});

describe('stopping the loop', () => {
  it('kills a running command, keeps the steps made so far and calls the engine no more', async () => {
    engineReplies({
      role: 'assistant',
      content: '',
      tool_calls: [toolCall('list_dir', { path: '.' }), toolCall('run_command', { command: 'sleep 60' })],
    });
    bridge.reply('fs_list', []);
    bridge.reply('command_sandbox', { sandbox: 'namespaces+landlock', abi: 7, network: 'web' });
    const started = deferred<void>();
    bridge.on('run_command', (_args, { signal }) => {
      started.resolve();
      return untilCancelled(signal);
    });
    const stop = new AbortController();
    const { reports, onSteps } = recorder();
    const turn = runAgent(PROMPT, HISTORY, ROOT, true, never, onSteps, {
      model: storedModel,
      signal: stop.signal,
    });
    await started.promise;
    stop.abort();
    expect(isCancelled(await turn.catch((failure: unknown) => failure))).toBe(true);
    expect(bridge.cancelled).toEqual(['run_command']);
    expect(bridge.names()).toEqual(['chat_tools', 'fs_list', 'command_sandbox', 'run_command']);
    expect(reports.at(-1)!.map((s) => [s.name, s.status, s.out])).toEqual([
      ['list_dir', 'ok', '(dossier vide)'],
      ['run_command', 'err', STEP_STOPPED],
    ]);
  });

  it('refuses a pending approval and streams each step’s text to the screen', async () => {
    bridge.on('chat_tools', (_args, { channel }) => {
      channel('onToken').send('Je ');
      channel('onToken').send('supprime.');
      return {
        role: 'assistant',
        content: 'Je supprime.',
        tool_calls: [toolCall('delete_path', { path: 'a' })],
      };
    });
    const controller = new ApprovalController();
    const stop = new AbortController();
    const fragments: string[] = [];
    let steps = 0;
    const { reports, onSteps } = recorder();
    const turn = runAgent(PROMPT, HISTORY, ROOT, true, controller.request, onSteps, {
      model: storedModel,
      signal: stop.signal,
      onFragment: (text) => fragments.push(text),
      onStepStart: () => (steps += 1),
    });
    await vi.waitFor(() => expect(controller.pending()).not.toBeNull());
    stop.abort();
    expect(isCancelled(await turn.catch((failure: unknown) => failure))).toBe(true);
    expect(controller.pending()).toBeNull();
    expect(fragments).toEqual(['Je ', 'supprime.']);
    expect(steps).toBe(1);
    expect(reports.at(-1)!.map((s) => [s.name, s.status, s.out])).toEqual([
      ['delete_path', 'denied', REFUSED],
    ]);
    expect(bridge.names()).toEqual(['chat_tools']);
  });
});
