// The model chip of the top bar: the model that answers, a list of the installed and recommended models, and
// the download of a recommended one after the user agreed to its size.
import { useEffect, useId, useRef, useState } from 'react';
import { errorText, isCancelled } from '../bridge';
import { Dialog } from '../theme/Dialog';
import { Icon } from '../theme/icons';
import { Menu } from '../theme/MenuButton';
import { frenchSpacing } from '../theme/typography';
import { pickerEntries, sameModel, type RecommendedModel } from './catalogue';
import { downloadModel } from './download';
import { formatBytes } from './downloadMeter';
import type { Models } from './useModels';
import './models.css';

export function downloadQuestion(model: RecommendedModel): string {
  return frenchSpacing(`Télécharger ${model.name} (≈ ${formatBytes(model.approxBytes)}) ?`);
}

interface Download {
  model: string;
  percent: number | null;
  detail: string | null;
}

/** Said after the user stopped a download: the model is neither chosen nor usable until downloaded again. */
export function downloadCancelledText(model: string): string {
  return `Téléchargement de ${model} annulé. Le modèle en cours reste celui qui répond.`;
}

function ConsentDialog({
  model,
  onAnswer,
}: {
  model: RecommendedModel;
  onAnswer: (download: boolean) => void;
}) {
  const headingId = useId();
  const textId = useId();
  const cancelRef = useRef<HTMLButtonElement>(null);
  return (
    <Dialog
      labelledBy={headingId}
      describedBy={textId}
      className="modal"
      role="alertdialog"
      initialFocus={cancelRef}
      onCancel={() => onAnswer(false)}
    >
      <h2 id={headingId}>{downloadQuestion(model)}</h2>
      <p id={textId}>
        Le modèle sera téléchargé une seule fois par le moteur IA, puis disponible hors ligne.
      </p>
      <div className="modal-actions">
        <button ref={cancelRef} type="button" className="btn ghost" onClick={() => onAnswer(false)}>
          Annuler
        </button>
        <button type="button" className="btn primary" onClick={() => onAnswer(true)}>
          Télécharger
        </button>
      </div>
    </Dialog>
  );
}

export function ModelPicker({ models, disabled = false }: { models: Models; disabled?: boolean }) {
  const [open, setOpen] = useState(false);
  /** The item focused as the menu opens: the first, or the last (-1) when the up arrow opened it. */
  const [focusOnOpen, setFocusOnOpen] = useState(0);
  const [asking, setAsking] = useState<RecommendedModel | null>(null);
  const [download, setDownload] = useState<Download | null>(null);
  /** A French sentence after the download ended without the model: its failure, or that it was stopped. */
  const [failure, setFailure] = useState<{ text: string; alarming: boolean } | null>(null);
  const stopRef = useRef<AbortController | null>(null);
  // The download's Annuler goes away with it: the chip, enabled again, takes the focus back unless the user
  // has moved it elsewhere (the composer) meanwhile.
  const focusChipAfterDownload = useRef(false);
  const chipRef = useRef<HTMLButtonElement>(null);
  const menuId = useId();
  // A server's models are its own: nothing to download from here.
  const server = !models.canDownload;
  const entries = pickerEntries(models.installed);
  const installed = entries.installed;
  const available = server ? [] : entries.available;
  const { refresh } = models;

  // The list shown is the engine's latest.
  useEffect(() => {
    if (open) void refresh();
  }, [open, refresh]);

  const closeMenu = (returnFocus: boolean) => {
    setOpen(false);
    if (returnFocus) chipRef.current?.focus();
  };

  useEffect(() => {
    if (download !== null || !focusChipAfterDownload.current) return;
    focusChipAfterDownload.current = false;
    const active = document.activeElement;
    if (active === null || active === document.body) chipRef.current?.focus();
  }, [download]);

  const choose = (name: string) => {
    models.choose(name);
    closeMenu(true);
  };

  const startDownload = async (model: RecommendedModel) => {
    setFailure(null);
    const stop = new AbortController();
    stopRef.current = stop;
    setDownload({ model: model.name, percent: 0, detail: null });
    try {
      await downloadModel(
        model.name,
        ({ percent, detail }) => setDownload({ model: model.name, percent, detail }),
        {
          signal: stop.signal,
        },
      );
      await refresh();
      models.choose(model.name);
    } catch (error) {
      // A stopped download chooses nothing: the engine keeps its part, unused until a later download ends it.
      if (isCancelled(error)) setFailure({ text: downloadCancelledText(model.name), alarming: false });
      else
        setFailure({
          text: frenchSpacing(`Le téléchargement de ${model.name} a échoué : ${errorText(error)}`),
          alarming: true,
        });
    } finally {
      stopRef.current = null;
      focusChipAfterDownload.current = true;
      setDownload(null);
    }
  };

  const answer = (yes: boolean) => {
    const model = asking;
    setAsking(null);
    if (yes && model) void startDownload(model);
    else chipRef.current?.focus();
  };

  return (
    <div className="model-picker">
      <button
        ref={chipRef}
        type="button"
        className="chip model-chip"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        aria-label={frenchSpacing(`Modèle\u202f: ${models.current}`)}
        title="Choisir le modèle"
        disabled={disabled || download !== null}
        onClick={() => {
          // The last download's note would lie over the list: opening it puts the note away.
          setFailure(null);
          setFocusOnOpen(0);
          setOpen((value) => !value);
        }}
        onKeyDown={(event) => {
          if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
          event.preventDefault();
          setFailure(null);
          setFocusOnOpen(event.key === 'ArrowDown' ? 0 : -1);
          setOpen(true);
        }}
      >
        <Icon name="cube" small />
        <span className="chip-text">{models.current}</span>
        <Icon name="chevron" small />
      </button>
      {open && (
        <Menu
          id={menuId}
          label="Modèles"
          className="model-menu"
          buttonRef={chipRef}
          focusOnOpen={focusOnOpen}
          onClose={closeMenu}
        >
          <div className="model-group" role="presentation">
            {server ? 'Sur le serveur' : 'Installés'}
          </div>
          {installed.length === 0 && (
            <div className="model-empty" role="presentation">
              {models.error || (server ? 'Le serveur ne propose aucun modèle.' : 'Aucun modèle installé.')}
            </div>
          )}
          {installed.map((m) => (
            <button
              key={m.name}
              type="button"
              role="menuitemradio"
              aria-checked={sameModel(m.name, models.current)}
              tabIndex={-1}
              className="model-item"
              onClick={() => choose(m.name)}
            >
              <span className="model-name">
                {m.name}
                {m.vision === true && <span className="model-role">Images</span>}
              </span>
              <span className="model-size">{m.size > 0 ? formatBytes(m.size) : ''}</span>
            </button>
          ))}
          {available.length > 0 && (
            <div className="model-group" role="presentation">
              À télécharger
            </div>
          )}
          {available.map((m) => (
            <button
              key={m.name}
              type="button"
              role="menuitemradio"
              aria-checked={false}
              tabIndex={-1}
              className="model-item"
              onClick={() => {
                setOpen(false);
                setAsking(m);
              }}
            >
              <span className="model-name">
                {m.name}
                <span className="model-role">{m.role}</span>
              </span>
              <span className="model-size">≈ {formatBytes(m.approxBytes)}</span>
            </button>
          ))}
        </Menu>
      )}
      {asking && <ConsentDialog model={asking} onAnswer={answer} />}
      {download && (
        <div className="model-download" role="status" aria-label={`Téléchargement de ${download.model}`}>
          <div className="model-download-text">
            Téléchargement de {download.model}
            {download.percent !== null && ` — ${download.percent} %`}
          </div>
          <div className="bar">
            <div style={{ width: `${download.percent ?? 4}%` }} />
          </div>
          {download.detail && <div className="model-download-detail">{download.detail}</div>}
          <button
            type="button"
            className="btn ghost model-download-cancel"
            onClick={() => stopRef.current?.abort()}
          >
            Annuler
          </button>
        </div>
      )}
      {failure && (
        <div
          className={failure.alarming ? 'model-download error' : 'model-download note'}
          role={failure.alarming ? 'alert' : 'status'}
        >
          <span>{failure.text}</span>
          <button
            type="button"
            className="icon-btn"
            aria-label="Fermer"
            title="Fermer"
            onClick={() => setFailure(null)}
          >
            <Icon name="x" small />
          </button>
        </div>
      )}
    </div>
  );
}
