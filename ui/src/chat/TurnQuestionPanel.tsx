// What the reply waiting to start shows: a question as its dialog, or the progress of a model's download or
// of a document's indexing, with the Annuler that stops it.
import type { ReactNode } from 'react';
import type { TurnQuestion } from '../conversation/question';
import { DocumentStartDialog } from './DocumentStartDialog';
import { ModelDownloadDialog } from './ModelDownloadDialog';

export function indexingText(name: string, percent: number): string {
  return `Indexation de «\u202f${name}\u202f»… ${percent}\u202f%`;
}

export function TurnQuestionPanel({ question }: { question: TurnQuestion }) {
  if (question.phase === 'ask') {
    return (
      <ModelDownloadDialog
        purpose={question.purpose}
        approxBytes={question.approxBytes}
        answer={question.answer}
      />
    );
  }
  if (question.phase === 'fallback') {
    return <DocumentStartDialog reason={question.reason} answer={question.answer} />;
  }
  if (question.phase === 'index') {
    return (
      <ProgressPanel
        label={`Indexation de ${question.name}`}
        width={Math.max(4, question.percent)}
        cancel={question.cancel}
      >
        <p>{indexingText(question.name, question.percent)}</p>
      </ProgressPanel>
    );
  }
  const what = question.purpose === 'documents' ? 'du modèle d’indexation' : 'du modèle de vision';
  return (
    <ProgressPanel
      label={`Téléchargement ${what}`}
      width={question.percent ?? 4}
      detail={question.detail}
      cancel={question.cancel}
    >
      <p>
        Téléchargement {what}
        {question.percent !== null && ` — ${question.percent} %`}
      </p>
    </ProgressPanel>
  );
}

/** Work the reply waits for: what it is, its bar (`width` in percent), its figures and the Annuler that stops it. */
function ProgressPanel({
  label,
  width,
  detail,
  cancel,
  children,
}: {
  label: string;
  width: number;
  detail?: string | null;
  cancel: () => void;
  children: ReactNode;
}) {
  return (
    <div className="vision-panel" role="status" aria-label={label}>
      {children}
      <div className="bar">
        <div style={{ width: `${width}%` }} />
      </div>
      {detail && <p className="vision-detail">{detail}</p>}
      <div className="vision-actions">
        <button type="button" className="btn ghost" onClick={cancel}>
          Annuler
        </button>
      </div>
    </div>
  );
}
