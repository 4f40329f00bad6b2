// The settings panel: where the engine is, which model answers, the theme, and where the data lives.
import { useEffect, useId, useRef, useState, type ReactNode } from 'react';
import { errorText } from '../bridge';
import {
  commandSettingsSet,
  engineKeySet,
  engineKeyStatus,
  engineTest,
  openFolder,
  settingsGet,
  settingsSet,
  type CoreSettings,
  type EngineKeyStatus,
  type EngineKind,
  type FolderName,
  type InstalledModel,
} from '../bridge/commands';
import { Dialog } from '../theme/Dialog';
import { DetailsDisclosure, splitDetails } from '../theme/ErrorDetails';
import { Icon } from '../theme/icons';
import { frenchSpacing } from '../theme/typography';
import {
  addressSource,
  ENVIRONMENT_NOTE,
  KEY_FOR_SESSION,
  KEY_IN_KEYRING,
  KIND_OLLAMA,
  KIND_OPENAI,
  NO_KEYRING_NOTE,
  reachableText,
  serverReachableText,
  REPLY_IN_PROGRESS_NOTE,
  SWITCHED_NOTE,
  travelsUnencrypted,
  UNENCRYPTED_WARNING,
  MODELS_AFTER_SAVE_NOTE,
} from './engineAddress';
import { CommandSettings } from './CommandSettings';
import './settings.css';

const FOLDERS: { which: FolderName; label: string }[] = [
  { which: 'data', label: 'Données de ZUMLI AI' },
  { which: 'engine', label: 'Moteur IA' },
  { which: 'models', label: 'Modèles' },
];

export interface ModelSetting {
  current: string;
  installed: readonly InstalledModel[];
  choose: (name: string) => void;
}

export interface ThemeSetting {
  dark: boolean;
  toggle: () => void;
}

type TestResult = { ok: boolean; text: string } | null;

/** The test's outcome; a server's own words on a failure stay under « Détails », outside the announcement. */
function TestNote({ result }: { result: NonNullable<TestResult> }) {
  const { shown, details } = splitDetails(result.text);
  return (
    <>
      <p className={result.ok ? 'settings-note ok' : 'settings-note error'} role="status">
        {shown}
      </p>
      {details !== null && <DetailsDisclosure details={details} />}
    </>
  );
}

/** Where the panel opens: another machine's engine chosen with its address field focused, or the key field. */
export type SettingsStart = 'remote' | 'key';

export function SettingsDialog({
  onClose,
  model,
  theme,
  children,
  fallbackFocus,
  onSaved,
  startAt,
}: {
  onClose: () => void;
  startAt?: SettingsStart;
  /** The engine was switched: the commands from now on go to the settings given (the setup screen carries on with it). */
  onSaved?: (settings: CoreSettings) => void;
  /** Where focus goes on closing when the control that opened the panel is gone. */
  fallbackFocus?: () => HTMLElement | null;
  /** Absent where no engine answers yet (the setup screen). */
  model?: ModelSetting;
  theme?: ThemeSetting;
  /** Further sections (backup and restore), shown after the folders. */
  children?: ReactNode;
}) {
  const headingId = useId();
  const [settings, setSettings] = useState<CoreSettings | null>(null);
  const [loadError, setLoadError] = useState('');
  const [elsewhere, setElsewhere] = useState(false);
  const [address, setAddress] = useState('');
  const [test, setTest] = useState<TestResult>(null);
  const [testing, setTesting] = useState(false);
  const [saveError, setSaveError] = useState('');
  const [saved, setSaved] = useState(false);
  const [folderError, setFolderError] = useState('');
  const [kind, setKind] = useState<EngineKind>('ollama');
  const [server, setServer] = useState('');
  // The access key as typed, handed to the core on saving and then forgotten here.
  const [key, setKey] = useState('');
  const [keyStatus, setKeyStatus] = useState<EngineKeyStatus | null>(null);
  const [saving, setSaving] = useState(false);
  const addressRef = useRef<HTMLInputElement>(null);
  const keyRef = useRef<HTMLInputElement>(null);
  const startFocused = useRef(false);

  useEffect(() => {
    settingsGet().then(
      (value) => {
        setSettings(value);
        // Opened to use another machine: that choice is made already (unless OLLAMA_HOST fixes the address).
        setElsewhere(
          value.engine_address !== '' ||
            (startAt === 'remote' && value.engine_kind === 'ollama' && !value.from_environment),
        );
        setAddress(value.engine_address);
        setKind(value.engine_kind);
        setServer(value.openai_address);
      },
      (failure: unknown) => setLoadError(errorText(failure)),
    );
    engineKeyStatus().then(setKeyStatus, () => {});
    // Read once, when the panel opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Once the settings are there, the field the panel was opened for takes the focus.
  useEffect(() => {
    if (settings === null || startFocused.current || startAt === undefined) return;
    const field = startAt === 'key' ? keyRef.current : addressRef.current;
    if (field === null) return;
    startFocused.current = true;
    field.focus();
  }, [settings, elsewhere, kind, startAt]);

  const onServerKind = kind === 'openai';
  const chosenAddress = elsewhere ? address.trim() : '';
  const chosenServer = server.trim();
  const locked = settings?.from_environment ?? false;
  const changed =
    settings !== null &&
    (chosenAddress !== settings.engine_address ||
      kind !== settings.engine_kind ||
      (onServerKind && (chosenServer !== settings.openai_address || key !== '')));
  const incomplete = onServerKind ? chosenServer === '' : elsewhere && chosenAddress === '';

  const edited = () => {
    setTest(null);
    setSaved(false);
  };

  const runTest = async () => {
    setTesting(true);
    setTest(null);
    try {
      if (onServerKind) {
        const { names } = await engineTest(chosenServer, 'openai', key === '' ? undefined : key);
        setTest({ ok: true, text: serverReachableText(names ?? []) });
      } else {
        const { models } = await engineTest(chosenAddress);
        setTest({ ok: true, text: reachableText(models) });
      }
    } catch (failure) {
      setTest({ ok: false, text: errorText(failure) });
    } finally {
      setTesting(false);
    }
  };

  const save = async () => {
    setSaveError('');
    setSaving(true);
    try {
      // The key first: a key the core refuses leaves the engine as it was.
      if (onServerKind && key !== '') {
        setKeyStatus(await engineKeySet(key, chosenServer));
        setKey('');
      }
      const next = onServerKind
        ? await settingsSet(chosenAddress, 'openai', chosenServer)
        : settings?.engine_kind === 'openai'
          ? await settingsSet(chosenAddress, 'ollama')
          : await settingsSet(chosenAddress);
      setSettings(next);
      setSaved(true);
      onSaved?.(next);
    } catch (failure) {
      setSaveError(errorText(failure));
    } finally {
      setSaving(false);
    }
  };

  const forgetKey = async () => {
    setSaveError('');
    try {
      setKeyStatus(await engineKeySet(''));
    } catch (failure) {
      setSaveError(errorText(failure));
    }
  };

  const open = async (which: FolderName) => {
    setFolderError('');
    try {
      await openFolder(which);
    } catch (failure) {
      setFolderError(errorText(failure));
    }
  };

  return (
    <Dialog
      labelledBy={headingId}
      className="modal settings"
      onCancel={onClose}
      fallbackFocus={fallbackFocus}
    >
      <div className="settings-head">
        <h2 id={headingId}>Paramètres</h2>
        <button type="button" className="icon-btn" aria-label="Fermer" title="Fermer" onClick={onClose}>
          <Icon name="x" />
        </button>
      </div>
      {settings?.notice && (
        <p className="settings-note warn" role="status">
          {settings.notice}
        </p>
      )}
      {loadError && (
        <p className="settings-note error" role="alert">
          {loadError}
        </p>
      )}

      <fieldset className="settings-section" disabled={settings === null}>
        <legend>Moteur IA</legend>
        {settings && (
          <p className="settings-note settings-in-use">
            Moteur utilisé{'\u202f'}: <code>{settings.address_in_use}</code> —{' '}
            {settings.engine_kind === 'openai' ? KIND_OPENAI : addressSource(settings)}
          </p>
        )}
        <div className="settings-row" role="radiogroup" aria-label="Type de moteur">
          {(
            [
              ['ollama', KIND_OLLAMA],
              ['openai', KIND_OPENAI],
            ] as const
          ).map(([value, label]) => (
            <label key={value} className="settings-choice">
              <input
                type="radio"
                name="engine-kind"
                checked={kind === value}
                onChange={() => {
                  setKind(value);
                  edited();
                }}
              />
              {label}
            </label>
          ))}
        </div>
        {!onServerKind && (
          <fieldset className="settings-subsection" disabled={locked}>
            <legend className="sr-only">Emplacement du moteur Ollama</legend>
            {locked && <p className="settings-note">{ENVIRONMENT_NOTE}</p>}
            <label className="settings-choice">
              <input
                type="radio"
                name="engine-place"
                checked={!elsewhere}
                onChange={() => {
                  setElsewhere(false);
                  edited();
                }}
              />
              Sur cet ordinateur
            </label>
            <label className="settings-choice">
              <input
                type="radio"
                name="engine-place"
                checked={elsewhere}
                onChange={() => {
                  setElsewhere(true);
                  edited();
                }}
              />
              Sur un autre ordinateur
            </label>
            {elsewhere && (
              <label className="settings-label" htmlFor={`${headingId}-address`}>
                Adresse du moteur IA
              </label>
            )}
            {elsewhere && (
              <input
                ref={addressRef}
                id={`${headingId}-address`}
                className="settings-input"
                type="text"
                placeholder="192.168.1.20:11434"
                spellCheck={false}
                autoComplete="off"
                value={address}
                onChange={(event) => {
                  setAddress(event.target.value);
                  edited();
                }}
              />
            )}
            {elsewhere && travelsUnencrypted(address) && (
              <p className="settings-note warn">{UNENCRYPTED_WARNING}</p>
            )}
          </fieldset>
        )}
        {onServerKind && (
          <>
            <label className="settings-label" htmlFor={`${headingId}-server`}>
              Adresse du serveur
            </label>
            <input
              id={`${headingId}-server`}
              className="settings-input"
              type="text"
              placeholder="https://gpu.example.org/v1"
              spellCheck={false}
              autoComplete="off"
              value={server}
              onChange={(event) => {
                setServer(event.target.value);
                edited();
              }}
            />
            {travelsUnencrypted(server) && <p className="settings-note warn">{UNENCRYPTED_WARNING}</p>}
            <label className="settings-label" htmlFor={`${headingId}-key`}>
              Clé d’accès
            </label>
            <input
              ref={keyRef}
              id={`${headingId}-key`}
              className="settings-input"
              type="password"
              placeholder={keyStatus?.saved ? 'Clé enregistrée (laisser vide pour la garder)' : 'Facultative'}
              spellCheck={false}
              autoComplete="off"
              value={key}
              onChange={(event) => {
                setKey(event.target.value);
                edited();
              }}
            />
            {keyStatus?.saved && (
              <div className="settings-row">
                <p className="settings-note">{keyStatus.keyring ? KEY_IN_KEYRING : KEY_FOR_SESSION}</p>
                <button type="button" className="btn ghost" onClick={() => void forgetKey()}>
                  Oublier la clé
                </button>
              </div>
            )}
            {keyStatus && !keyStatus.keyring && <p className="settings-note warn">{NO_KEYRING_NOTE}</p>}
          </>
        )}
        <div className="settings-row">
          <button
            type="button"
            className="btn ghost"
            disabled={testing || incomplete}
            onClick={() => void runTest()}
          >
            {testing ? 'Test…' : 'Tester'}
          </button>
          <button
            type="button"
            className="btn primary"
            disabled={!changed || incomplete || saving}
            aria-busy={saving}
            onClick={() => void save()}
          >
            {saving && <span className="spinner" aria-hidden="true" />}
            {saving ? 'Enregistrement…' : 'Enregistrer'}
          </button>
        </div>
        {test && <TestNote result={test} />}
        {saveError && (
          <p className="settings-note error" role="alert">
            {saveError}
          </p>
        )}
        {saved && !changed && (
          <p className="settings-note" role="status">
            {settings?.reply_in_progress ? REPLY_IN_PROGRESS_NOTE : SWITCHED_NOTE}
          </p>
        )}
      </fieldset>

      {model && (
        <div className="settings-section">
          <label className="settings-label" htmlFor={`${headingId}-model`}>
            Modèle
          </label>
          <select
            id={`${headingId}-model`}
            className="settings-input"
            value={model.current}
            onChange={(event) => model.choose(event.target.value)}
            disabled={changed}
            aria-describedby={changed ? `${headingId}-model-later` : undefined}
          >
            {!model.installed.some((m) => m.name === model.current) && (
              <option value={model.current}>{model.current}</option>
            )}
            {model.installed.map((m) => (
              <option key={m.name} value={m.name}>
                {m.name}
              </option>
            ))}
          </select>
          {changed && (
            <p className="settings-note" id={`${headingId}-model-later`}>
              {MODELS_AFTER_SAVE_NOTE}
            </p>
          )}
        </div>
      )}

      {theme && (
        <fieldset className="settings-section">
          <legend>Thème</legend>
          <div className="settings-row">
            <label className="settings-choice">
              <input
                type="radio"
                name="theme"
                checked={!theme.dark}
                onChange={() => theme.dark && theme.toggle()}
              />
              Clair
            </label>
            <label className="settings-choice">
              <input
                type="radio"
                name="theme"
                checked={theme.dark}
                onChange={() => !theme.dark && theme.toggle()}
              />
              Sombre
            </label>
          </div>
        </fieldset>
      )}

      {settings && (
        <CommandSettings
          readable={settings.command_readable}
          network={settings.command_network}
          save={async (readable, network) => setSettings(await commandSettingsSet(readable, network))}
        />
      )}

      <div className="settings-section">
        <h3 className="settings-label">Où sont mes données</h3>
        <ul className="settings-folders">
          {FOLDERS.map(({ which, label }) => {
            const path = settings?.folders[which] ?? null;
            return (
              <li key={which}>
                <div className="settings-folder-text">
                  <span>{label}</span>
                  <code title={path ?? undefined}>
                    {path ?? (which === 'models' && settings?.remote ? 'Sur l’autre ordinateur' : '—')}
                  </code>
                </div>
                <button
                  type="button"
                  className="btn ghost"
                  aria-label={frenchSpacing(`Ouvrir le dossier\u202f: ${label}`)}
                  disabled={path === null}
                  onClick={() => void open(which)}
                >
                  Ouvrir
                </button>
              </li>
            );
          })}
        </ul>
        {folderError && (
          <p className="settings-note error" role="alert">
            {folderError}
          </p>
        )}
      </div>
      {children}
    </Dialog>
  );
}
