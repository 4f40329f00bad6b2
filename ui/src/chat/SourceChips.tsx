// Under a reply that used passages of long documents: one chip per passage ("Facture-mars.pdf · p. 3"); a
// chip opens the passage in a dialog with the words of the question marked.
import { useId, useRef, useState } from 'react';
import { foldText, queryTerms } from '../attachments/retrieval';
import type { SourceRecord } from '../store/records';
import { Dialog } from '../theme/Dialog';
import { sourceLabel } from '../store/attachmentText';

export interface TextPiece {
  text: string;
  marked: boolean;
}

/**
 * `text` cut into pieces, those that are words of the question marked; accents and case do not matter, and
 * a folded letter may stand for several (the pieces always join back into `text`).
 */
export function markWords(text: string, question: string): TextPiece[] {
  const terms = new Set(queryTerms(question));
  if (terms.size === 0) return [{ text, marked: false }];
  const pieces: TextPiece[] = [];
  let plain = '';
  for (const match of text.matchAll(/[\p{L}\p{N}]+|[^\p{L}\p{N}]+/gu)) {
    const piece = match[0];
    if (/[\p{L}\p{N}]/u.test(piece) && terms.has(foldText(piece))) {
      if (plain) pieces.push({ text: plain, marked: false });
      plain = '';
      pieces.push({ text: piece, marked: true });
    } else {
      plain += piece;
    }
  }
  if (plain) pieces.push({ text: plain, marked: false });
  return pieces;
}

function PassageDialog({
  source,
  question,
  onClose,
}: {
  source: SourceRecord;
  question: string;
  onClose: () => void;
}) {
  const headingId = useId();
  const closeRef = useRef<HTMLButtonElement>(null);
  const body = source.heading ? `${source.heading}\n\n${source.text}` : source.text;
  return (
    <Dialog
      labelledBy={headingId}
      className="modal passage-dialog"
      initialFocus={closeRef}
      onCancel={onClose}
    >
      <h2 id={headingId}>{sourceLabel(source)}</h2>
      <div className="passage-text" tabIndex={0} aria-label="Texte du passage">
        {markWords(body, question).map((piece, i) =>
          piece.marked ? <mark key={i}>{piece.text}</mark> : piece.text,
        )}
      </div>
      <div className="modal-actions single">
        <button ref={closeRef} type="button" className="btn primary" onClick={onClose}>
          Fermer
        </button>
      </div>
    </Dialog>
  );
}

export function SourceChips({ sources, question }: { sources: readonly SourceRecord[]; question: string }) {
  const [open, setOpen] = useState<number | null>(null);
  return (
    <div className="source-chips" role="group" aria-label="Sources de la réponse">
      {sources.map((source, i) => (
        <button
          key={i}
          type="button"
          className="source-chip"
          aria-label={`Voir le passage ${sourceLabel(source)}`}
          onClick={() => setOpen(i)}
        >
          {sourceLabel(source)}
        </button>
      ))}
      {open !== null && sources[open] && (
        <PassageDialog source={sources[open]} question={question} onClose={() => setOpen(null)} />
      )}
    </div>
  );
}
