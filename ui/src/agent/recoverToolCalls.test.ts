import { describe, expect, it } from 'vitest';
import { recoverToolCalls } from './recoverToolCalls';

const call = (name: string, args: Record<string, unknown>) => ({ function: { name, arguments: args } });

describe('recoverToolCalls', () => {
  it.each([
    ['no object at all', 'Voici la réponse.', []],
    [
      'a plain object inside prose',
      'Je regarde : {"name": "list_dir", "arguments": {"path": "."}} puis je continue.',
      [call('list_dir', { path: '.' })],
    ],
    [
      'a function wrapper with arguments as JSON text',
      '{"function": {"name": "read_file", "arguments": "{\\"path\\": \\"src/a.ts\\"}"}}',
      [call('read_file', { path: 'src/a.ts' })],
    ],
    [
      'an unknown tool with a known one nested inside',
      '{"name": "plan", "arguments": {"then": {"name": "make_dir", "parameters": {"path": "out"}}}}',
      [call('make_dir', { path: 'out' })],
    ],
    [
      'braces and escaped quotes inside strings',
      '{"name": "write_file", "arguments": {"path": "a.js", "content": "if (x) { y(\\"}\\"); }"}}',
      [call('write_file', { path: 'a.js', content: 'if (x) { y("}"); }' })],
    ],
    [
      'an object that never closes ends the scan',
      '{"name": "list_dir", "arguments": {}} et {"name": "read_file", "arguments": {"path": "b"}',
      [call('list_dir', {})],
    ],
    [
      'an unclosed outer object hides the complete ones inside it',
      '{"plan": {"name": "list_dir", "arguments": {}}',
      [],
    ],
    [
      'several calls keep their text order',
      'A {"name": "read_file", "arguments": {"path": "1"}} B {"name": "delete_path", "arguments": {"path": "2"}}',
      [call('read_file', { path: '1' }), call('delete_path', { path: '2' })],
    ],
    ['arguments text that is not JSON', '{"name": "read_file", "arguments": "{path: x}"}', []],
    ['missing arguments give an empty object', '{"name": "list_dir"}', [call('list_dir', {})]],
    [
      'null arguments fall back to parameters',
      '{"name": "read_file", "arguments": null, "parameters": {"path": "x"}}',
      [call('read_file', { path: 'x' })],
    ],
    ['text that is not JSON', "{'name': 'list_dir'}", []],
  ])('%s', (_case, text, expected) => {
    expect(recoverToolCalls(text)).toEqual(expected);
  });
});
