// The consent asked before a model the app names itself is downloaded: the vision model for a picture, the
// indexing model for a long document.
import type { ModelPurpose } from '../conversation/question';
import { formatBytes } from '../models/downloadMeter';
import { QuestionDialog } from '../theme/QuestionDialog';

export function visionQuestion(approxBytes: number): string {
  return `Le modèle de vision (≈ ${formatBytes(approxBytes)}) doit être téléchargé une seule fois. Télécharger\u202f?`;
}

export function indexModelQuestion(approxBytes: number): string {
  return `Ce document est trop long pour être lu en entier\u202f: ses passages utiles seront retrouvés à chaque question. Le modèle d’indexation (≈ ${formatBytes(approxBytes)}) doit être téléchargé une seule fois. Télécharger\u202f?`;
}

export function ModelDownloadDialog({
  purpose,
  approxBytes,
  answer,
}: {
  purpose?: ModelPurpose;
  approxBytes: number;
  answer: (download: boolean) => void;
}) {
  const question = purpose === 'documents' ? indexModelQuestion(approxBytes) : visionQuestion(approxBytes);
  return <QuestionDialog question={question} answer={answer} confirm="Télécharger" />;
}
