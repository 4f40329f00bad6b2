// The French cause shown when the conversation list could not be written to the web view's database.

export const SAVE_FAILED_PREFIX = "Impossible d'enregistrer vos conversations : ";
export const SAVE_FAILED_SUFFIX = '. Vos dernières modifications ne sont pas sauvegardées.';

/** The cause of a failed write, from the database's error name (its message is English and technical). */
export function saveFailureCause(failure: unknown): string {
  const name =
    typeof failure === 'object' && failure !== null && 'name' in failure ? String(failure.name) : '';
  switch (name) {
    case 'QuotaExceededError':
      return "l'espace de stockage est plein";
    case 'InvalidStateError':
    case 'UnknownError':
    case 'NotFoundError':
    case 'VersionError':
      return 'la base de données locale est inaccessible';
    case 'DataCloneError':
      return 'une conversation contient des données impossibles à enregistrer';
    default:
      return 'erreur inattendue du stockage local';
  }
}

/** The whole banner sentence for a cause given by saveFailureCause. */
export function saveFailureText(cause: string): string {
  return SAVE_FAILED_PREFIX + cause + SAVE_FAILED_SUFFIX;
}
