// The consent asked when a long document could not be indexed: send only its start, or nothing of it.
import { QuestionDialog } from '../theme/QuestionDialog';

export const SEND_START_QUESTION = 'Envoyer seulement le début du document\u202f?';

export function DocumentStartDialog({
  reason,
  answer,
}: {
  /** Why the document could not be indexed, a French sentence. */
  reason: string;
  answer: (sendStart: boolean) => void;
}) {
  return (
    <QuestionDialog
      question={`${reason} ${SEND_START_QUESTION}`}
      answer={answer}
      confirm="Envoyer le début"
    />
  );
}
