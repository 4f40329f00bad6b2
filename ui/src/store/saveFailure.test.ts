import { describe, expect, it } from 'vitest';
import { saveFailureCause, saveFailureText } from './saveFailure';

describe('saveFailureCause', () => {
  it('names the cause in French from the error name, never from its English message', () => {
    const cases: [unknown, string][] = [
      [new DOMException('Quota exceeded', 'QuotaExceededError'), "l'espace de stockage est plein"],
      [new DOMException('closing', 'InvalidStateError'), 'la base de données locale est inaccessible'],
      [
        new DOMException('clone', 'DataCloneError'),
        'une conversation contient des données impossibles à enregistrer',
      ],
      [new Error('transaction aborted'), 'erreur inattendue du stockage local'],
      [null, 'erreur inattendue du stockage local'],
    ];
    for (const [failure, cause] of cases) expect(saveFailureCause(failure)).toBe(cause);
    expect(saveFailureText("l'espace de stockage est plein")).toBe(
      "Impossible d'enregistrer vos conversations : l'espace de stockage est plein. Vos dernières modifications ne sont pas sauvegardées.",
    );
  });
});
