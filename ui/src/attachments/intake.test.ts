import { describe, expect, it } from 'vitest';
import type { AttachmentRecord } from '../store/records';
import { appendPending, intakeFiles, readAttachment, scaledSize } from './intake';

const textFile = (name: string, text = 'x', type = 'text/plain') => new File([text], name, { type });

async function intake(files: File[], pending: AttachmentRecord[] = []) {
  let error = 'old error';
  let list = pending;
  const errors: string[] = [];
  await intakeFiles(files, {
    setError: (message) => {
      error = message;
      errors.push(message);
    },
    addPending: (records) => {
      list = appendPending(list, records);
    },
  });
  return { error, list, errors };
}

describe('readAttachment', () => {
  it.each([
    ['exactly 60000 units is taken whole', 'a'.repeat(60000), 'a'.repeat(60000)],
    ['60001 units is cut with a visible mark', 'a'.repeat(60001), `${'a'.repeat(60000)}\n…[fichier tronqué]`],
    ['UTF-8 text is decoded', 'Élève ✓', 'Élève ✓'],
  ])('%s', async (_, text, want) => {
    const file = textFile('f.txt', text);
    expect(await readAttachment(file)).toStrictEqual({
      name: 'f.txt',
      kind: 'text',
      data: want,
      size: file.size,
    });
  });

  it.each([
    ['notes.TS', ''],
    ['data.bin', 'text/csv'],
    ['style.CSS', 'application/octet-stream'],
    ['.env', ''],
  ])('reads %s (type "%s") as text', async (name, type) => {
    expect((await readAttachment(new File(['ok'], name, { type }))).kind).toBe('text');
  });

  it.each([
    ['archive.zip', 'application/zip'],
    ['notes.tsx.bak', ''],
    ['binary', ''],
  ])('refuses %s', async (name, type) => {
    await expect(readAttachment(new File(['PK'], name, { type }))).rejects.toThrow(
      `Format non pris en charge\u202f: ${name}`,
    );
  });
});

describe('intakeFiles', () => {
  const nine = Array.from({ length: 9 }, (_, i) => textFile(`f${i}.txt`, `${i}`));

  it('adds the first eight of nine files and drops the ninth silently', async () => {
    const { error, list } = await intake(nine);
    expect(list.map((a) => a.name)).toStrictEqual(nine.slice(0, 8).map((f) => f.name));
    expect(error).toBe('');
  });

  it('keeps three pending ones and adds the first five of six', async () => {
    const old = (await intake(nine.slice(0, 3))).list;
    const { list } = await intake(nine.slice(3, 9), old);
    expect(list.map((a) => a.data)).toStrictEqual(['0', '1', '2', '3', '4', '5', '6', '7']);
  });

  it('adds the readable files and shows the last failure', async () => {
    const { error, list, errors } = await intake([
      new File(['a'], 'a.zip', { type: 'application/zip' }),
      textFile('ok.md', '# titre', ''),
      new File(['b'], 'b.exe', { type: 'application/x-msdownload' }),
    ]);
    expect(list).toStrictEqual([{ name: 'ok.md', kind: 'text', data: '# titre', size: 7 }]);
    expect(errors).toStrictEqual([
      '',
      'Format non pris en charge\u202f: a.zip',
      'Format non pris en charge\u202f: b.exe',
    ]);
    expect(error).toBe('Format non pris en charge\u202f: b.exe');
  });

  it('leaves the pending list alone when nothing could be read', async () => {
    const before = [{ name: 'k.txt', kind: 'text', data: 'k', size: 1 } as AttachmentRecord];
    const { list } = await intake([new File(['a'], 'a.zip', { type: 'application/zip' })], before);
    expect(list).toBe(before);
  });
});

describe('scaledSize', () => {
  it.each([
    [4000, 3000, 1280, 960],
    [3000, 4000, 960, 1280],
    [800, 600, 800, 600],
    [1280, 1280, 1280, 1280],
    [2561, 1000, 1280, 500],
    [10000, 3, 1280, 1],
  ])('%i x %i becomes %i x %i', (w, h, ww, wh) => {
    expect(scaledSize(w, h)).toStrictEqual({ width: ww, height: wh });
  });
});
