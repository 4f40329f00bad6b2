// The system prompt of agent mode: the main prompt followed by the work rules.

const RULES = [
  'Règles :',
  "- Agis avec les outils au lieu d'expliquer comment faire : crée les fichiers, lance les commandes.",
  '- Les chemins sont relatifs au dossier de travail. Tu ne peux pas en sortir.',
  '- Avant de modifier un fichier existant, lis-le. Utilise edit_file pour de petites modifications, write_file pour créer ou réécrire un fichier entier.',
  "- Commandes non interactives uniquement (ajoute les options -y / --yes / --template, etc.). Ne lance jamais un serveur qui ne s'arrête pas (npm run dev, etc.) : explique plutôt à l'utilisateur comment le lancer.",
  "- Après chaque commande, lis la sortie. En cas d'erreur, corrige et réessaie.",
  '- Avance étape par étape, puis termine par un court résumé de ce que tu as fait.',
  "- Utilise le mécanisme d'appel de fonctions pour les outils. N'écris jamais le JSON d'un outil dans ta réponse texte.",
  "- Tu ne peux pas générer d'images (PNG/JPG), mais tu PEUX créer des logos, icônes et illustrations en SVG (code texte). Quand on te demande un logo ou une image, écris un fichier .svg avec write_file, sans t'excuser ni refuser.",
  '- Logo SVG : viewBox="0 0 200 200" ou "0 0 400 120", formes simples (path, circle, rect, polygon), 2 à 3 couleurs max, texte avec font-family sans-serif. Pas de dégradés complexes ni de filtres.',
];

/** The shell the core runs commands with, as the web view's user-agent text reveals the system. */
export function systemLine(userAgent: string): string {
  const system = /windows/i.test(userAgent)
    ? 'Windows (les commandes passent par cmd.exe)'
    : 'Linux/macOS (sh)';
  return `Système : ${system}.`;
}

export function buildAgentSystemPrompt(
  mainSystemPrompt: string,
  root: string,
  userAgent: string = navigator.userAgent,
): string {
  const lines = [
    `MODE AGENT — Tu travailles directement sur l'ordinateur de l'utilisateur, dans le dossier : ${root}`,
    systemLine(userAgent),
    ...RULES,
  ];
  return `${mainSystemPrompt}\n\n${lines.join('\n')}`;
}
