import { afterEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../bridge/fakeBridge';
import type { AttachmentRecord } from '../store/records';
import { documentSummary } from '../store/attachmentText';
import { documentText, PIECE_BYTES, readingText } from './documents';
import { appendPending, intakeFiles } from './intake';

let bridge: FakeBridge | undefined;
afterEach(() => {
  bridge?.uninstall();
  bridge = undefined;
});

const parts = [
  { kind: 'page' as const, number: 1, name: '', text: 'Facture FA-2031', ocr: false },
  { kind: 'page' as const, number: 2, name: '', text: 'Total 1 250 €', ocr: true },
];

/** A core that takes uploads and reads them as the two pages above, reporting progress on the way. */
function coreReading(received: string[]) {
  return installFakeBridge()
    .reply('document_upload_begin', { upload: 7 })
    .on('document_upload_chunk', (args) => {
      received.push(atob(String(args.data)));
    })
    .reply('document_upload_discard', null)
    .on('read_document', (_args, context) => {
      const progress = context.channel('onProgress');
      progress.send({ progress: 0.5 });
      progress.send({ progress: 1 });
      return { type: 'pdf', pages: 2, parts };
    });
}

async function intake(files: File[]) {
  let pending: AttachmentRecord[] = [];
  let error = '';
  const shares: number[] = [];
  const tiles: string[] = [];
  const cancels: (() => void)[] = [];
  await intakeFiles(files, {
    setError: (message) => (error = message),
    addPending: (records) => (pending = appendPending(pending, records)),
    startReading: (name, cancel) => {
      tiles.push(`start ${name}`);
      cancels.push(cancel);
      return { progress: (share) => shares.push(share), end: () => tiles.push(`end ${name}`) };
    },
  });
  return { pending, error, shares, tiles, cancels };
}

describe('documents', () => {
  it('hands the file over in pieces and attaches its text with the pages marked', async () => {
    const received: string[] = [];
    bridge = coreReading(received);
    const bytes = 'x'.repeat(PIECE_BYTES + 10);
    const { pending, error, shares, tiles } = await intake([new File([bytes], 'Facture-mars.pdf')]);
    expect(error).toBe('');
    expect(received.map((piece) => piece.length)).toStrictEqual([PIECE_BYTES, 10]);
    expect(pending).toStrictEqual([
      {
        name: 'Facture-mars.pdf',
        kind: 'document',
        data: '[Page 1]\nFacture FA-2031\n\n[Page 2]\nTotal 1 250 €',
        size: bytes.length,
        docType: 'pdf',
        pages: 2,
      },
    ]);
    expect(tiles).toStrictEqual(['start Facture-mars.pdf', 'end Facture-mars.pdf']);
    expect(shares[0]).toBe(0);
    expect(shares.at(-1)).toBe(1);
    expect([...shares].sort((a, b) => a - b)).toStrictEqual(shares);
  });

  it('attaches nothing and shows the core’s sentence when the document cannot be read', async () => {
    bridge = installFakeBridge()
      .reply('document_upload_begin', { upload: 1 })
      .reply('document_upload_chunk', null)
      .fail('read_document', 'Ce PDF est protégé par un mot de passe.');
    const { pending, error, tiles } = await intake([
      new File(['%PDF'], 'secret.pdf'),
      new File(['a'], 'a.txt'),
    ]);
    expect(pending.map((att) => att.name)).toStrictEqual(['a.txt']);
    expect(error).toBe('Ce PDF est protégé par un mot de passe.');
    expect(tiles).toStrictEqual(['start secret.pdf', 'end secret.pdf']);
  });

  it('cancelled while reading: the call is cancelled, nothing is attached, nothing is said', async () => {
    let cancel: () => void = () => undefined;
    bridge = installFakeBridge()
      .reply('document_upload_begin', { upload: 3 })
      .reply('document_upload_chunk', null)
      .on('read_document', (_args, context) => {
        const stopped = new Promise((_resolve, reject) =>
          context.signal.addEventListener('abort', () => reject(new Error('Opération annulée.'))),
        );
        // The user presses "Annuler" while the core reads.
        setTimeout(cancel, 0);
        return stopped;
      });
    let pending: AttachmentRecord[] = [];
    let error = '';
    await intakeFiles([new File(['x'], 'long.docx')], {
      setError: (message) => (error = message),
      addPending: (records) => (pending = records),
      startReading: (_name, cancelReading) => {
        cancel = cancelReading;
        return { progress: () => undefined, end: () => undefined };
      },
    });
    expect(pending).toStrictEqual([]);
    expect(error).toBe('');
    expect(bridge.cancelled).toStrictEqual(['read_document']);
  });

  it('refuses a file over 200 MB before handing anything over', async () => {
    bridge = installFakeBridge();
    const big = new File(['x'], 'big.pdf');
    Object.defineProperty(big, 'size', { value: 200 * 1024 * 1024 + 1 });
    const { error, pending } = await intake([big]);
    expect(error).toBe('Document trop volumineux (200 Mo au plus).');
    expect(pending).toStrictEqual([]);
    expect(bridge.names()).toStrictEqual([]);
  });

  it.each([
    [{ docType: 'pdf', pages: 1 }, 'PDF · 1\u00a0page'],
    [{ docType: 'pdf', pages: 300 }, 'PDF · 300\u00a0pages'],
    [{ docType: 'xlsx', pages: 2 }, 'Excel · 2\u00a0feuilles'],
    [{ docType: 'docx', pages: 0 }, 'Word'],
  ])('summary of %o', (att, want) => {
    expect(documentSummary(att)).toBe(want);
  });

  it('marks slides, named sheets and chapters; a document without parts has no marker', () => {
    expect(
      documentText([
        { kind: 'sheet', number: 1, name: 'Ventes', text: '| a |', ocr: false },
        { kind: 'slide', number: 2, name: '', text: 'b', ocr: false },
        { kind: 'chapter', number: 3, name: '', text: 'c', ocr: false },
      ]),
    ).toBe('[Feuille «\u202fVentes\u202f»]\n| a |\n\n[Diapositive 2]\nb\n\n[Chapitre 3]\nc');
    expect(documentText([{ kind: 'whole', number: 0, name: '', text: 'seul', ocr: false }])).toBe('seul');
    expect(readingText(0.345)).toBe('Lecture… 34\u202f%');
  });
});
