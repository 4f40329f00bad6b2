// What the reply waiting to start shows: a question as its dialog, or the progress of a model's download or
// of a document's indexing, with the Annuler that stops it.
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
      <div className="vision-panel" role="status" aria-label={`Indexation de ${question.name}`}>
        <p>{indexingText(question.name, question.percent)}</p>
        <div className="bar">
          <div style={{ width: `${Math.max(4, question.percent)}%` }} />
        </div>
        <div className="vision-actions">
          <button type="button" className="btn ghost" onClick={question.cancel}>
            Annuler
          </button>
        </div>
      </div>
    );
  }
  const what = question.purpose === 'documents' ? 'du modèle d’indexation' : 'du modèle de vision';
  return (
    <div className="vision-panel" role="status" aria-label={`Téléchargement ${what}`}>
      <p>
        Téléchargement {what}
        {question.percent !== null && ` — ${question.percent} %`}
      </p>
      <div className="bar">
        <div style={{ width: `${question.percent ?? 4}%` }} />
      </div>
      {question.detail && <p className="vision-detail">{question.detail}</p>}
      <div className="vision-actions">
        <button type="button" className="btn ghost" onClick={question.cancel}>
          Annuler
        </button>
      </div>
    </div>
  );
}
