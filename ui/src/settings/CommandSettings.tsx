// What the model's commands may read besides the work folder, and whether they may reach the web.
import { useId, useState } from 'react';
import { errorText } from '../bridge';
import { frenchSpacing } from '../theme/typography';

export const READABLE_LABEL = 'Dossiers lisibles par les commandes';
export const READABLE_HINT = frenchSpacing(
  'Un chemin absolu par ligne, en lecture seule. Vos données de ZUMLI AI restent toujours cachées.',
);
export const NETWORK_LABEL = frenchSpacing('Réseau des commandes :');
export const SAVED_NOTE = 'Enregistré : s’applique à la prochaine commande.';

function folderLines(text: string): string[] {
  return text
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line !== '');
}

export function CommandSettings({
  readable,
  network,
  save,
}: {
  readable: readonly string[];
  network: 'web' | 'off';
  save: (readable: string[], network: 'web' | 'off') => Promise<void>;
}) {
  const id = useId();
  const [text, setText] = useState(readable.join('\n'));
  const [web, setWeb] = useState(network === 'web');
  const [error, setError] = useState('');
  const [saved, setSaved] = useState(false);
  const changed = folderLines(text).join('\n') !== readable.join('\n') || web !== (network === 'web');

  const submit = async () => {
    setError('');
    setSaved(false);
    try {
      await save(folderLines(text), web ? 'web' : 'off');
      setSaved(true);
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  return (
    <fieldset className="settings-section">
      <legend>Commandes du modèle</legend>
      <label className="settings-label" htmlFor={`${id}-readable`}>
        {READABLE_LABEL}
      </label>
      <textarea
        id={`${id}-readable`}
        className="settings-input"
        rows={3}
        spellCheck={false}
        aria-describedby={`${id}-hint`}
        placeholder="/home/vous/modeles"
        value={text}
        onChange={(event) => {
          setText(event.target.value);
          setSaved(false);
        }}
      />
      <p id={`${id}-hint`} className="settings-note">
        {READABLE_HINT}
      </p>
      <div className="settings-row" role="radiogroup" aria-label={NETWORK_LABEL}>
        <span>{NETWORK_LABEL}</span>
        <label className="settings-choice">
          <input
            type="radio"
            name={`${id}-network`}
            checked={web}
            onChange={() => {
              setWeb(true);
              setSaved(false);
            }}
          />
          Web
        </label>
        <label className="settings-choice">
          <input
            type="radio"
            name={`${id}-network`}
            checked={!web}
            onChange={() => {
              setWeb(false);
              setSaved(false);
            }}
          />
          Coupé
        </label>
      </div>
      <div className="settings-row">
        <button type="button" className="btn primary" disabled={!changed} onClick={() => void submit()}>
          Enregistrer les règles des commandes
        </button>
      </div>
      {error && (
        <p className="settings-note error" role="alert">
          {error}
        </p>
      )}
      {saved && !changed && (
        <p className="settings-note ok" role="status">
          {frenchSpacing(SAVED_NOTE)}
        </p>
      )}
    </fieldset>
  );
}
