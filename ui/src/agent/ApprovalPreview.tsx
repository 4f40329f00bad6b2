// The body of the approval dialog: the command whole with its risky parts marked, the text a write would
// put, or an edit's removed and added lines. A focusable area, so it scrolls from the keyboard.
import type { ReactNode } from 'react';
import { approvalPreview, PREVIEW_LIMIT } from './labels';
import { lineDiff } from './lineDiff';
import { commandPieces } from './riskyParts';
import { asText } from '../store/stepText';
import { cutText } from './text';
import type { StepRecord } from './types';

const LABELS: Record<string, string> = {
  run_command: 'Commande',
  write_file: 'Contenu à écrire',
  edit_file: 'Modification',
};

const CLASSES: Record<string, string> = {
  run_command: 'ask-pre ask-command',
  edit_file: 'ask-pre ask-diff',
};

function CommandLine({ command }: { command: string }) {
  return (
    <>
      {commandPieces(command).map((piece, index) => {
        const parts = piece.parts.map((part, at) =>
          part.risky ? (
            <mark key={at} className="risky">
              {part.text}
            </mark>
          ) : (
            part.text
          ),
        );
        // A word is one unbreakable box; only a word wider than the line wraps inside itself.
        return piece.space ? (
          <span key={index}>{parts}</span>
        ) : (
          <span key={index} className="word">
            {parts}
          </span>
        );
      })}
    </>
  );
}

function EditLines({ before, after }: { before: string; after: string }) {
  return (
    <>
      {lineDiff(before, after).map((line, index) => {
        const sign = line.kind === 'removed' ? '\u2212' : line.kind === 'added' ? '+' : ' ';
        const content = `${sign} ${line.text}`;
        if (line.kind === 'removed') return <del key={index}>{content}</del>;
        if (line.kind === 'added') return <ins key={index}>{content}</ins>;
        return <span key={index}>{content}</span>;
      })}
    </>
  );
}

export function ApprovalPreview({ step }: { step: StepRecord }) {
  const { name, args } = step;
  let body: ReactNode;
  if (name === 'run_command') {
    body = <CommandLine command={asText(args.command)} />;
  } else if (name === 'edit_file') {
    body = (
      <EditLines
        before={cutText(asText(args.old), PREVIEW_LIMIT)}
        after={cutText(asText(args.new), PREVIEW_LIMIT)}
      />
    );
  } else if (name === 'write_file') {
    body = cutText(asText(args.content), PREVIEW_LIMIT);
  } else {
    return null;
  }
  return (
    <pre
      className={CLASSES[name] ?? 'ask-pre'}
      tabIndex={0}
      role="region"
      aria-label={LABELS[name] ?? approvalPreview(step)}
    >
      {body}
    </pre>
  );
}
