// Retrieval in a long document, as the page does it for each question: 10,000 passages of about 500 words
// with 768-number embeddings, searched by meaning and keywords. Prints the first search (the passages' words
// are gathered then, once) and the slowest of the searches after it. Plain Node: the page's own module is
// bundled on the fly with the page's esbuild. Never fails on time.
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const ui = join(here, '..', '..', 'ui');
const esbuild = createRequire(join(ui, 'package.json'))('esbuild');

const PASSAGES = 10_000;
const WORDS = 500;
const DIMENSIONS = 768;
const QUESTIONS = [
  'Quel est le montant de la facture FAC-2024-0042 ?',
  'Quand la livraison a-t-elle eu lieu ?',
  'Qui a signé le contrat de location ?',
  'Résume les conditions de paiement',
  'Combien de jours de congés sont prévus ?',
  'zqxjkw introuvable',
];

const figure = (name, value, unit, target) => console.log(`FIGURE ${name} | ${value} | ${unit} | ${target}`);

async function loadRetrieval() {
  const built = await esbuild.build({
    entryPoints: [join(ui, 'src', 'attachments', 'retrieval.ts')],
    bundle: true,
    format: 'esm',
    platform: 'neutral',
    write: false,
  });
  const code = built.outputFiles[0].text;
  return import(`data:text/javascript;base64,${Buffer.from(code).toString('base64')}`);
}

function corpus(unitVector) {
  const vocabulary = (
    'facture montant paiement livraison contrat location congés salarié employeur client fournisseur ' +
    'échéance réglé reçu commande article quantité prix total remise taxe adresse signature date mois ' +
    'année rapport section annexe tableau résultat analyse projet budget équipe réunion décision'
  ).split(' ');
  let seed = 42;
  const next = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed;
  };
  const passages = [];
  for (let p = 0; p < PASSAGES; p += 1) {
    const words = Array.from({ length: WORDS }, () => vocabulary[next() % vocabulary.length]);
    if (p === 7321) words.splice(100, 0, 'FAC-2024-0042');
    const vector = Array.from({ length: DIMENSIONS }, () => (next() % 2000) / 1000 - 1);
    passages.push({ text: words.join(' '), vector: unitVector(vector) });
  }
  return passages;
}

const { searchPassages, unitVector } = await loadRetrieval();
const passages = corpus(unitVector);
const query = () => unitVector(Array.from({ length: DIMENSIONS }, () => Math.random() * 2 - 1));

let started = performance.now();
const [first] = searchPassages(passages, QUESTIONS[0], query(), 8);
const cold = performance.now() - started;
console.log(`first search: ${cold.toFixed(1)} ms, best passage ${first.index}`);
let slowest = 0;
for (let round = 0; round < 5; round += 1) {
  for (const question of QUESTIONS) {
    started = performance.now();
    searchPassages(passages, question, query(), 8);
    slowest = Math.max(slowest, performance.now() - started);
  }
}
figure(`retrieval, ${PASSAGES} passages x ${DIMENSIONS} numbers: first search (words gathered)`, cold.toFixed(1), 'ms', '-');
figure(`retrieval, ${PASSAGES} passages x ${DIMENSIONS} numbers: slowest later search`, slowest.toFixed(1), 'ms', '<= 50');
