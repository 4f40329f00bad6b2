import { describe, expect, it } from 'vitest';
import { buildAgentSystemPrompt } from './prompt';

describe('buildAgentSystemPrompt', () => {
  it.each([
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'Système : Linux/macOS (sh).'],
    ['Mozilla/5.0 (WINDOWS NT 10.0; Win64; x64)', 'Système : Windows (les commandes passent par cmd.exe).'],
  ])('follows the main prompt with the work rules (%s)', (userAgent, systemLine) => {
    const prompt = buildAgentSystemPrompt('Ligne 1\nLigne 2', '/home/ada/projet', userAgent);
    const [main, agent] = prompt.split('\n\n');
    expect(main).toBe('Ligne 1\nLigne 2');
    const lines = agent.split('\n');
    expect(lines).toHaveLength(12);
    expect(lines.slice(0, 3)).toEqual([
      "MODE AGENT — Tu travailles directement sur l'ordinateur de l'utilisateur, dans le dossier : /home/ada/projet",
      systemLine,
      'Règles :',
    ]);
    expect(lines[11]).toBe(
      '- Logo SVG : viewBox="0 0 200 200" ou "0 0 400 120", formes simples (path, circle, rect, polygon), 2 à 3 couleurs max, texte avec font-family sans-serif. Pas de dégradés complexes ni de filtres.',
    );
    expect(prompt.endsWith('\n')).toBe(false);
  });
});
