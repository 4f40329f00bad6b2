import { useEffect, useId, useRef, useState } from 'react';
import { Dialog } from '../theme/Dialog';
import { Icon } from '../theme/icons';
import { frenchSpacing } from '../theme/typography';
import { ApprovalPreview } from './ApprovalPreview';
import { approvalTitle } from './labels';
import { isRiskyCommand } from './needsApproval';
import { asText } from '../store/stepText';
import { describeTarget, type TargetView } from './target';
import type { ApprovalContext, StepRecord } from './types';
import { folderName } from './workFolder';
import './agent.css';

export const RISKY_LINE = 'Commande à risque';
export const NOT_ISOLATED_LINE = frenchSpacing(
  'Commande non isolée : elle peut modifier tout votre dossier personnel.',
);
export const NO_NAMESPACES_LINE = frenchSpacing(
  'Commande partiellement isolée : sans espaces de noms, elle peut lire tout votre dossier personnel et joindre les services de cet ordinateur.',
);
export const NO_LANDLOCK_LINE = frenchSpacing(
  'Commande partiellement isolée : sans Landlock, seuls les espaces de noms la séparent du reste du système.',
);
export const NO_NETWORK_LINE = frenchSpacing(
  'Sans réseau : cette commande ne peut joindre ni le Web ni cet ordinateur.',
);

/** What the approval says of a command's isolation when a layer is missing or the network is cut. */
function isolationNotes(context: ApprovalContext): { text: string; className: string }[] {
  const notes: { text: string; className: string }[] = [];
  const sandbox = context.sandbox ?? (context.isolated ? 'namespaces+landlock' : 'none');
  if (sandbox === 'none') notes.push({ text: NOT_ISOLATED_LINE, className: 'danger' });
  if (sandbox === 'landlock') notes.push({ text: NO_NAMESPACES_LINE, className: 'danger' });
  if (sandbox === 'namespaces') notes.push({ text: NO_LANDLOCK_LINE, className: 'warn' });
  if (context.network === 'off') notes.push({ text: NO_NETWORK_LINE, className: 'warn' });
  return notes;
}

export interface ApprovalDialogProps {
  /** The step waiting for the user's answer. */
  step: StepRecord;
  /** The turn's work folder and whether its commands run confined. */
  context: ApprovalContext;
  /** Called once with true ("Autoriser") or false ("Refuser", Escape, backdrop click). */
  onAnswer: (yes: boolean) => void;
  /** Stops the whole reply (the question is then withdrawn); the dialog hides the composer's stop button. */
  onStop?: () => void;
  /** Where focus goes on closing when the element that had it before the dialog is gone. */
  fallbackFocus?: () => HTMLElement | null;
}

const FILE_TOOLS = new Set(['write_file', 'edit_file', 'make_dir', 'delete_path']);

/** Asks the user whether a tool call may run, showing what it would do and where. */
export function ApprovalDialog({ step, context, onAnswer, onStop, fallbackFocus }: ApprovalDialogProps) {
  const titleId = useId();
  const notesId = useId();
  const refuseRef = useRef<HTMLButtonElement>(null);
  const answered = useRef<string | null>(null);
  const answerRef = useRef<(yes: boolean) => void>(() => {});
  const [described, setDescribed] = useState<{ id: string; view: TargetView } | null>(null);
  const target = described?.id === step.id ? described.view : null;

  useEffect(() => {
    answerRef.current = (yes: boolean) => {
      // One answer per step, whatever mix of clicks and keys arrives.
      if (answered.current === step.id) return;
      answered.current = step.id;
      onAnswer(yes);
    };
  }, [step.id, onAnswer]);

  useEffect(() => {
    refuseRef.current?.focus();
  }, [step.id]);

  useEffect(() => {
    if (!FILE_TOOLS.has(step.name)) return;
    let current = true;
    void describeTarget(context.root, asText(step.args.path)).then((view) => {
      if (current) setDescribed({ id: step.id, view });
    });
    return () => {
      current = false;
    };
  }, [step.id, step.name, step.args.path, context.root]);

  const command = step.name === 'run_command' ? asText(step.args.command) : null;
  const notes: { text: string; className: string }[] = [];
  const risky = command !== null && isRiskyCommand(command);
  if (risky) notes.push({ text: RISKY_LINE, className: 'danger' });
  if (command !== null) notes.push(...isolationNotes(context));
  if (step.name === 'write_file' && target?.replaces) {
    notes.push({ text: target.replaces, className: 'warn' });
  }

  return (
    <Dialog
      className="modal wide"
      role="alertdialog"
      labelledBy={titleId}
      describedBy={notes.length > 0 ? notesId : undefined}
      initialFocus={refuseRef}
      onCancel={() => answerRef.current(false)}
      fallbackFocus={fallbackFocus}
    >
      <div className="modal-icon">
        <Icon name="lock" />
      </div>
      <h2 id={titleId}>{frenchSpacing(approvalTitle(step))}</h2>
      <dl className="ask-where">
        <dt>Dossier de travail</dt>
        <dd title={context.root}>{folderName(context.root)}</dd>
        {FILE_TOOLS.has(step.name) && (
          <>
            <dt>Chemin</dt>
            <dd className="ask-path">{target?.path ?? `${context.root}/${asText(step.args.path)}`}</dd>
          </>
        )}
      </dl>
      {notes.length > 0 && (
        <div id={notesId} className="ask-notes">
          {notes.map((note) => (
            <p key={note.text} className={`ask-note ${note.className}`}>
              {note.text}
            </p>
          ))}
        </div>
      )}
      <ApprovalPreview step={step} />
      <div className="modal-actions">
        <button ref={refuseRef} type="button" className="btn ghost" onClick={() => answerRef.current(false)}>
          Refuser
        </button>
        <button
          type="button"
          className={risky ? 'btn danger' : 'btn primary'}
          onClick={() => answerRef.current(true)}
        >
          Autoriser
        </button>
        {onStop && (
          <button type="button" className="btn ghost whole-row" onClick={onStop}>
            Arrêter la réponse
          </button>
        )}
      </div>
    </Dialog>
  );
}
