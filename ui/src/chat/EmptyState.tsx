// What a conversation without messages shows: a greeting and a few suggestions to start from.
import { SYMBOL_URL } from '../theme/symbol';

export const SUGGESTIONS = [
  'Explique-moi le Mobile Money simplement',
  'Écris un e-mail professionnel de relance client',
  'Crée un plan de révision sur 7 jours',
  'Aide-moi à déboguer une erreur Flutter',
];

export function EmptyState({
  userName,
  onSuggestion,
}: {
  userName: string;
  onSuggestion: (text: string) => void;
}) {
  return (
    <div className="empty">
      <img className="logo logo-lg" src={SYMBOL_URL} alt="ZUMLI AI" draggable={false} />
      <h2>
        Bonjour <bdi>{userName}</bdi>, comment puis-je vous aider{'\u202f'}?
      </h2>
      <p className="empty-sub">Illimité, privé, 100 % sur votre machine.</p>
      <div className="sugg-grid">
        {SUGGESTIONS.map((text) => (
          <button key={text} type="button" className="sugg" onClick={() => onSuggestion(text)}>
            {text}
          </button>
        ))}
      </div>
    </div>
  );
}
