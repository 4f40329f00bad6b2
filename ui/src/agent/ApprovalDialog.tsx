import { useEffect, useId, useRef, useState, type KeyboardEvent, type RefObject } from 'react';
import { Icon } from '../theme/icons';
import { ApprovalPreview } from './ApprovalPreview';
import { approvalTitle } from './labels';
import { isRiskyCommand } from './needsApproval';
import { asText } from './text';
import { describeTarget, type TargetView } from './target';
import type { ApprovalContext, StepRecord } from './types';
import { folderName } from './workFolder';
import './agent.css';

export const RISKY_LINE = 'Commande à risque';
export const NOT_ISOLATED_LINE = 'Commande non isolée : elle peut modifier tout votre dossier personnel.';

export interface ApprovalDialogProps {
  /** The step waiting for the user's answer. */
  step: StepRecord;
  /** The turn's work folder and whether its commands run confined. */
  context: ApprovalContext;
  /** Called once with true ("Autoriser") or false ("Refuser", Escape, backdrop click). */
  onAnswer: (yes: boolean) => void;
  /** Where focus goes back when the dialog closes (the composer). */
  returnFocus?: RefObject<HTMLElement | null>;
}

const FILE_TOOLS = new Set(['write_file', 'edit_file', 'make_dir', 'delete_path']);

/** Asks the user whether a tool call may run, showing what it would do and where. */
export function ApprovalDialog({ step, context, onAnswer, returnFocus }: ApprovalDialogProps) {
  const titleId = useId();
  const notesId = useId();
  const dialogRef = useRef<HTMLDivElement>(null);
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
    const back = returnFocus;
    return () => back?.current?.focus();
  }, [returnFocus]);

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

  useEffect(() => {
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        answerRef.current(false);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  // Tab and Shift+Tab go round the dialog's own controls.
  const keepFocusInside = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== 'Tab' || !dialogRef.current) return;
    const stops = [...dialogRef.current.querySelectorAll<HTMLElement>('button, [tabindex="0"]')];
    if (stops.length === 0) return;
    const first = stops[0];
    const last = stops[stops.length - 1];
    const active = document.activeElement;
    if (event.shiftKey && (active === first || !dialogRef.current.contains(active))) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && (active === last || !dialogRef.current.contains(active))) {
      event.preventDefault();
      first.focus();
    }
  };

  const command = step.name === 'run_command' ? asText(step.args.command) : null;
  const notes: { text: string; className: string }[] = [];
  if (command !== null && isRiskyCommand(command)) notes.push({ text: RISKY_LINE, className: 'danger' });
  if (command !== null && !context.isolated) notes.push({ text: NOT_ISOLATED_LINE, className: 'danger' });
  if (step.name === 'write_file' && target?.replaces) {
    notes.push({ text: target.replaces, className: 'warn' });
  }

  return (
    <div
      className="modal-back"
      onClick={(event) => {
        if (event.target === event.currentTarget) answerRef.current(false);
      }}
    >
      <div
        ref={dialogRef}
        className="modal wide"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={notes.length > 0 ? notesId : undefined}
        onKeyDown={keepFocusInside}
      >
        <div className="modal-icon">
          <Icon name="lock" />
        </div>
        <h2 id={titleId}>{approvalTitle(step)}</h2>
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
          <button
            ref={refuseRef}
            type="button"
            className="btn ghost"
            onClick={() => answerRef.current(false)}
          >
            Refuser
          </button>
          <button type="button" className="btn primary" onClick={() => answerRef.current(true)}>
            Autoriser
          </button>
        </div>
      </div>
    </div>
  );
}
