// How the settings panel speaks of an engine address.

export const UNENCRYPTED_WARNING =
  'Les conversations circulent sur le réseau sans chiffrement. Utilisez une adresse https:// pour les protéger.';
export const RESTART_NOTE = 'Redémarrez ZUMLI AI pour utiliser ce moteur.';
export const ENVIRONMENT_NOTE =
  'L’adresse est fixée par la variable OLLAMA_HOST de l’environnement\u202f: elle prime sur ce réglage.';

/** An address that reaches another machine without TLS: anything but https. */
export function travelsUnencrypted(address: string): boolean {
  return address.trim() !== '' && !/^https:\/\//i.test(address.trim());
}

/** "Moteur joignable — 3 modèles" (one: "1 modèle"; none: "aucun modèle"). */
export function reachableText(models: number): string {
  const count = models === 0 ? 'aucun modèle' : models === 1 ? '1 modèle' : `${models} modèles`;
  return `Moteur joignable — ${count}`;
}

/** What the status box of the sidebar says of the engine in use. */
export function engineStatusText(remote: boolean, host: string): string {
  return remote ? `Distant · ${host}` : 'Local · Privé · Hors ligne';
}
