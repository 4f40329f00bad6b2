// How a stored attachment or source reads: a document's kind and parts, a passage's citation; shown on the
// tiles and chips and written into what is sent to the model and into exports.
import type { AttachmentRecord, SourceRecord } from './records';

const DOCUMENT_TYPE_LABELS: Record<string, string> = {
  pdf: 'PDF',
  docx: 'Word',
  odt: 'OpenDocument texte',
  rtf: 'RTF',
  xlsx: 'Excel',
  ods: 'OpenDocument classeur',
  csv: 'CSV',
  pptx: 'PowerPoint',
  odp: 'OpenDocument présentation',
  html: 'page web',
  epub: 'livre EPUB',
};

function documentTypeLabel(type: string): string {
  return DOCUMENT_TYPE_LABELS[type] ?? type.toUpperCase();
}

/** "PDF · 12 pages", "Excel · 3 feuilles"… under a document's name. */
export function documentSummary(att: Pick<AttachmentRecord, 'docType' | 'pages'>): string {
  const label = documentTypeLabel(att.docType ?? '');
  const pages = att.pages ?? 0;
  if (pages === 0) return label;
  const unit: Record<string, [string, string]> = {
    pptx: ['diapositive', 'diapositives'],
    odp: ['diapositive', 'diapositives'],
    xlsx: ['feuille', 'feuilles'],
    ods: ['feuille', 'feuilles'],
    epub: ['chapitre', 'chapitres'],
  };
  const [one, many] = unit[att.docType ?? ''] ?? ['page', 'pages'];
  return `${label} · ${pages}\u00a0${pages > 1 ? many : one}`;
}

/** "Facture-mars.pdf · p. 3": how a passage is cited. */
export function sourceLabel(source: Pick<SourceRecord, 'doc' | 'where'>): string {
  return source.where ? `${source.doc} · ${source.where}` : source.doc;
}
