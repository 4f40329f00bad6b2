// The seven tools offered to the model in agent mode, sent with every `chat_tools` call.

export interface ToolDefinition {
  type: 'function';
  function: {
    name: string;
    description: string;
    parameters: {
      type: 'object';
      properties: Record<string, { type: 'string' | 'number'; description: string }>;
      required: string[];
    };
  };
}

const RELATIVE_PATH = { type: 'string', description: 'Chemin relatif' } as const;

function tool(
  name: string,
  description: string,
  properties: ToolDefinition['function']['parameters']['properties'],
  required: string[],
): ToolDefinition {
  return {
    type: 'function',
    function: { name, description, parameters: { type: 'object', properties, required } },
  };
}

export const TOOL_DEFINITIONS: readonly ToolDefinition[] = [
  tool(
    'list_dir',
    "Liste le contenu d'un dossier. '.' = racine du dossier de travail.",
    { path: RELATIVE_PATH },
    ['path'],
  ),
  tool('read_file', 'Lit un fichier texte.', { path: RELATIVE_PATH }, ['path']),
  tool(
    'write_file',
    'Crée ou remplace un fichier (crée les dossiers manquants). Fournir le contenu COMPLET.',
    { path: RELATIVE_PATH, content: { type: 'string', description: 'Contenu complet du fichier' } },
    ['path', 'content'],
  ),
  tool(
    'edit_file',
    "Remplace un extrait EXACT et unique d'un fichier existant par un nouveau texte.",
    {
      path: RELATIVE_PATH,
      old: { type: 'string', description: 'Texte exact à remplacer (unique dans le fichier)' },
      new: { type: 'string', description: 'Nouveau texte' },
    },
    ['path', 'old', 'new'],
  ),
  tool('make_dir', 'Crée un dossier (et ses parents).', { path: RELATIVE_PATH }, ['path']),
  tool('delete_path', 'Supprime un fichier ou un dossier (irréversible).', { path: RELATIVE_PATH }, ['path']),
  tool(
    'run_command',
    'Exécute une commande shell dans le dossier de travail. Non interactif uniquement.',
    {
      command: { type: 'string', description: 'Commande à exécuter' },
      timeout_seconds: {
        type: 'number',
        description: 'Délai max en secondes (défaut 60, max 600), ex. 300 pour npm install',
      },
    },
    ['command'],
  ),
];

export const TOOL_NAMES: ReadonlySet<string> = new Set(TOOL_DEFINITIONS.map((t) => t.function.name));
