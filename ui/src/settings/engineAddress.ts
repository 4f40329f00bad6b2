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

/** An address that reaches another machine without TLS: anything but https. */
export function travelsUnencrypted(address: string): boolean {
  return address.trim() !== '' && !/^https:\/\//i.test(address.trim());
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

/** What the status box of the sidebar says of the engine in use. */
export function engineStatusText(remote: boolean, host: string, server = false): string {
  if (server) return `Serveur · ${host}`;
  return remote ? `Distant · ${host}` : 'Local · Privé · Hors ligne';
}
