import js from '@eslint/js';
import globals from 'globals';
import reactHooks from 'eslint-plugin-react-hooks';
import reactRefresh from 'eslint-plugin-react-refresh';
import tseslint from 'typescript-eslint';

// The page's layers, lowest first. A module may import from its own folder and from folders of a lower
// tier, never from a folder of its own tier or a higher one:
//
//   0  bridge, storageKeys.ts, assets    the transport to the core, the stored names, static files
//   1  theme                             the UI kit: look, controls, Dialog, menus, notices
//   2  store                             conversations and their records
//   3  accounts, attachments, agent,     the features, side by side: none imports another
//      models, settings, history
//   4  conversation                      the open conversation: its state, its replies and their questions
//   5  chat                              the main screen, a view of the conversation with the features
//   6  setup                             the start screen, which opens the main screen's settings
//   7  App.tsx                           the page: setup screen, then sign-in, then main screen
//   8  start.tsx                         draws the page in its root
//   9  main.tsx                          the entry point: the first frame's theme, then loads start.tsx
//
// Test support (src/test/) may import any tier below App, and only tests (*.test.ts, *.test.tsx) import it.
// Imports are relative and one folder deep, so the rule reads the import text: "../chat/turn" from
// src/agent/ reaches up; a "../../" path is refused everywhere, the folders being flat.
const TIERS = [
  ['bridge', 'storageKeys', 'assets'],
  ['theme'],
  ['store'],
  ['accounts', 'attachments', 'agent', 'models', 'settings', 'history'],
  ['conversation'],
  ['chat'],
  ['setup'],
  ['App'],
  ['start'],
  ['main'],
];

const escape = (name) => name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** Import paths, relative to `prefix`, of the modules a module of `folder` may not import. */
function barred(folder, prefix, { tests }) {
  // Test support sits just under App.
  const tier = TIERS.findIndex((names) => names.includes(folder === 'test' ? 'App' : folder));
  const names = TIERS.slice(tier)
    .flat()
    .filter((name) => name !== folder);
  if (!tests && folder !== 'test') names.push('test');
  if (names.length === 0) return null;
  return `^${escape(prefix)}(${names.map(escape).join('|')})(\\.[a-z]+)?(/|$)`;
}

function layerRule(folder, prefix, tests) {
  const regex = barred(folder, prefix, { tests });
  const patterns = [
    ...(regex === null
      ? []
      : [
          {
            regex,
            message: `"${folder}" may import only from lower layers of the page (see the tiers in eslint.config.js).`,
          },
        ]),
    { regex: '^\\.\\./\\.\\./', message: 'The page folders are flat: import through one "../" at most.' },
  ];
  return { 'no-restricted-imports': ['error', { patterns }] };
}

const TESTS = ['**/*.test.ts', '**/*.test.tsx'];

/** One block for the folder's modules and one for its tests, which may also import src/test/. */
function layerBlocks(folder) {
  const inFolder = ['App', 'start', 'main', 'storageKeys'].includes(folder);
  const files = inFolder ? [`src/${folder}.ts`, `src/${folder}.tsx`] : [`src/${folder}/**/*.{ts,tsx}`];
  const prefix = inFolder ? './' : '../';
  return [
    { files, ignores: TESTS, rules: layerRule(folder, prefix, false) },
    {
      files: files.map((f) => f.replace(/\.(\{ts,tsx\}|tsx?)$/, '.test.$1')),
      rules: layerRule(folder, prefix, true),
    },
  ];
}

export default tseslint.config(
  { ignores: ['dist', 'node_modules'] },
  {
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    files: ['**/*.{ts,tsx}'],
    languageOptions: { ecmaVersion: 2022, globals: globals.browser },
    plugins: { 'react-hooks': reactHooks, 'react-refresh': reactRefresh },
    rules: {
      ...reactHooks.configs.recommended.rules,
      'react-refresh/only-export-components': 'off',
      'no-restricted-properties': [
        'error',
        ...['describe', 'it', 'test'].map((object) => ({
          object,
          property: 'only',
          message: 'A focused test skips every other one: remove `.only`.',
        })),
      ],
    },
  },
  ...[...TIERS.flat().filter((name) => name !== 'assets'), 'test'].flatMap(layerBlocks),
);
