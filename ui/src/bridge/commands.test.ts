import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { Channel } from '.';
import * as core from './commands';
import { installFakeBridge, type FakeBridge } from './fakeBridge';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
});
afterEach(() => bridge.uninstall());

const CHANNEL = { __zumliChannel: expect.any(Number) };
const channel = () => new Channel();

describe('core commands', () => {
  it.each<[string, () => Promise<unknown>, Record<string, unknown>]>([
    ['hw_info', () => core.hwInfo(), {}],
    ['setup_status', () => core.setupStatus('m'), { model: 'm' }],
    ['install_engine', () => core.installEngine(channel()), { onProgress: CHANNEL }],
    ['start_ollama', () => core.startOllama(), {}],
    ['pull_model', () => core.pullModel('m', channel()), { model: 'm', onProgress: CHANNEL }],
    [
      'chat',
      () => core.chat('m', [{ role: 'user', content: 'Salut' }], channel()),
      { model: 'm', messages: [{ role: 'user', content: 'Salut' }], onToken: CHANNEL },
    ],
    ['chat_tools', () => core.chatTools('m', [], []), { model: 'm', messages: [], tools: [] }],
    [
      'chat_tools',
      () => core.chatTools('m', [], [], 8192),
      { model: 'm', messages: [], tools: [], numCtx: 8192 },
    ],
    ['settings_get', () => core.settingsGet(), {}],
    ['settings_set', () => core.settingsSet('gpu.local'), { engineAddress: 'gpu.local' }],
    ['engine_test', () => core.engineTest(''), { address: '' }],
    ['list_models', () => core.listModels(), {}],
    ['open_folder', () => core.openFolder('models'), { which: 'models' }],
    ['fs_list', () => core.fsList('/r', '.'), { root: '/r', path: '.' }],
    ['fs_read', () => core.fsRead('/r', 'a'), { root: '/r', path: 'a' }],
    ['fs_write', () => core.fsWrite('/r', 'a', 'x'), { root: '/r', path: 'a', content: 'x' }],
    ['fs_edit', () => core.fsEdit('/r', 'a', 'x', 'y'), { root: '/r', path: 'a', old: 'x', new: 'y' }],
    ['fs_mkdir', () => core.fsMkdir('/r', 'd'), { root: '/r', path: 'd' }],
    ['fs_delete', () => core.fsDelete('/r', 'd'), { root: '/r', path: 'd' }],
    ['run_command', () => core.runCommand('/r', 'ls'), { root: '/r', command: 'ls' }],
    ['run_command', () => core.runCommand('/r', 'ls', 5), { root: '/r', command: 'ls', timeoutSecs: 5 }],
    [
      'plugin:dialog|open',
      () => core.openFolderDialog('Choisir'),
      { options: { directory: true, multiple: false, title: 'Choisir' } },
    ],
  ])('%s is called under its name with its arguments', async (cmd, call, args) => {
    bridge.reply(cmd, 'résultat');
    await call();
    expect(bridge.calls).toEqual([{ cmd, args }]);
  });
});
