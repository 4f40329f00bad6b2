// How the settings panel speaks of an engine address.

export const UNENCRYPTED_WARNING =
  'Les conversations circulent sur le réseau sans chiffrement. Utilisez une adresse https:// pour les protéger.';
/** While another engine is chosen but not saved, the list is still the engine in use's. */
export const MODELS_AFTER_SAVE_NOTE =
  'Ces modèles sont ceux du moteur actuel\u202f: enregistrez le nouveau moteur pour choisir parmi les siens.';
export const SWITCHED_NOTE = 'Moteur enregistré\u202f: les prochains messages lui sont envoyés.';
export const REPLY_IN_PROGRESS_NOTE =
  'Une réponse est en cours\u202f: elle se termine avec le moteur précédent (ou arrêtez-la)\u202f; les messages suivants iront au nouveau moteur.';
export const ENVIRONMENT_NOTE =
  'L’adresse est fixée par la variable OLLAMA_HOST de l’environnement\u202f: elle prime sur ce réglage.';
export const FROM_ENVIRONMENT = 'Défini par la variable OLLAMA_HOST';
export const FROM_SETTINGS = 'Défini dans les paramètres';
export const FROM_DEFAULT = 'Adresse par défaut de cet ordinateur';

/** Where the address in use comes from, as the panel says it. */
export function addressSource(settings: { from_environment: boolean; engine_address: string }): string {
  if (settings.from_environment) return FROM_ENVIRONMENT;
  return settings.engine_address === '' ? FROM_DEFAULT : FROM_SETTINGS;
}

/** The host an address names ("192.168.1.20:11434", "https://gpu.example.org/v1"), without brackets. */
export function addressHost(address: string): string {
  const trimmed = address.trim();
  try {
    const url = new URL(/^[a-z][a-z0-9+.-]*:\/\//i.test(trimmed) ? trimmed : `http://${trimmed}`);
    return url.hostname.replace(/^\[|\]$/g, '').toLowerCase();
  } catch {
    return trimmed.toLowerCase();
  }
}

/** A host that never leaves this machine: localhost, 127.0.0.0/8, ::1. */
export function isLoopbackHost(host: string): boolean {
  const name = host.replace(/^\[|\]$/g, '').toLowerCase();
  return (
    name === 'localhost' ||
    name.endsWith('.localhost') ||
    name === '::1' ||
    /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(name)
  );
}

/** An address that reaches another machine without TLS: anything but https, unless it stays on this machine. */
export function travelsUnencrypted(address: string): boolean {
  const trimmed = address.trim();
  return trimmed !== '' && !/^https:\/\//i.test(trimmed) && !isLoopbackHost(addressHost(trimmed));
}

/** "Moteur joignable — 3 modèles" (one: "1 modèle"; none: "aucun modèle"). */
export function reachableText(models: number): string {
  const count = models === 0 ? 'aucun modèle' : models === 1 ? '1 modèle' : `${models} modèles`;
  return `Moteur joignable — ${count}`;
}

/** "Serveur joignable — 2 modèles : a, b" (the first few names). */
export function serverReachableText(names: readonly string[]): string {
  const count =
    names.length === 0 ? 'aucun modèle' : names.length === 1 ? '1 modèle' : `${names.length} modèles`;
  const shown = names.slice(0, 8).join(', ') + (names.length > 8 ? '…' : '');
  return `Serveur joignable — ${count}${shown ? `\u202f: ${shown}` : ''}`;
}

export const KIND_OLLAMA = 'Ollama (cet ordinateur ou un autre)';
export const KIND_OPENAI = 'Serveur compatible OpenAI';
export const NO_KEYRING_NOTE =
  'Aucun trousseau disponible\u202f: la clé sera redemandée au prochain démarrage.';
export const KEY_IN_KEYRING = 'Une clé d’accès est enregistrée dans le trousseau du bureau.';
export const KEY_FOR_SESSION = 'Une clé d’accès est gardée jusqu’à la fermeture de ZUMLI AI.';

export const ON_THIS_COMPUTER = 'Sur cet ordinateur';
export const LINK_ENCRYPTED = 'chiffré';
export const LINK_PLAIN = 'non chiffré';

/** What the sidebar's status box says: where the conversation goes, and how its link travels. */
export interface EngineStatus {
  text: string;
  /** 'encrypted' (https), 'plain' (http to another machine), or null when nothing leaves this machine. */
  link: 'encrypted' | 'plain' | null;
}

/** Where the engine answers; `server`: a server that lists its own models (the app downloads none there). */
export interface EnginePlace {
  remote: boolean;
  host: string;
  address_in_use: string;
  server: boolean;
}

export function engineStatus(engine: EnginePlace | null): EngineStatus {
  if (engine === null || (!engine.remote && !engine.server)) return { text: ON_THIS_COMPUTER, link: null };
  const place = engine.server ? `Serveur · ${engine.host}` : `Moteur distant · ${engine.host}`;
  if (isLoopbackHost(engine.host)) return { text: place, link: null };
  const encrypted = /^https:\/\//i.test(engine.address_in_use.trim());
  return {
    text: `${place} · ${encrypted ? LINK_ENCRYPTED : LINK_PLAIN}`,
    link: encrypted ? 'encrypted' : 'plain',
  };
}
