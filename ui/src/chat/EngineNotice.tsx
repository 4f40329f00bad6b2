// A notice about the engine or the start (a settings file that could not be used, a model that left the
// engine), shown over the thread until the user closes it.
import { Icon } from '../theme/icons';

export function EngineNotice({ text, onClose }: { text: string; onClose: () => void }) {
  return (
    <div className="engine-notice" role="status">
      <span>{text}</span>
      <button
        type="button"
        className="icon-btn"
        aria-label="Fermer l’avis"
        title="Fermer l’avis"
        onClick={onClose}
      >
        <Icon name="x" small />
      </button>
    </div>
  );
}
