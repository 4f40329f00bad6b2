// Documents made by the scenarios themselves: text PDFs, a scanned page (a text page rendered to grey pixels
// by poppler's pdftoppm, then wrapped as a picture-only PDF) and spreadsheets zipped from XML.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { crc32 } from 'node:zlib';

/** Latin-1 bytes of a PDF string literal. */
const pdfString = (text) => `(${text.replace(/[\\()]/g, (c) => `\\${c}`)})`;

/** A PDF whose pages are either lines of text or {gray, width, height} pictures filling the page. */
export function makePdf(pages, { width = 400, height = 300, fontSize = 14 } = {}) {
  const objects = ['<< /Type /Catalog /Pages 2 0 R >>', '', '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>'];
  const kids = [];
  for (const page of pages) {
    const id = objects.length + 1;
    kids.push(`${id} 0 R`);
    let resources = '/Font << /F1 3 0 R >>';
    let content;
    if (Array.isArray(page)) {
      content = `BT /F1 ${fontSize} Tf 30 ${height - 30 - fontSize} Td ${fontSize + 4} TL`;
      for (const line of page) content += ` ${pdfString(line)} Tj T*`;
      content += ' ET';
    } else {
      resources += ` /XObject << /Im1 ${id + 2} 0 R >>`;
      content = `q ${width} 0 0 ${height} 0 0 cm /Im1 Do Q`;
    }
    objects.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${width} ${height}] /Resources << ${resources} >> /Contents ${id + 1} 0 R >>`);
    objects.push(Buffer.concat([Buffer.from(`<< /Length ${Buffer.byteLength(content, 'latin1')} >>\nstream\n`), Buffer.from(content, 'latin1'), Buffer.from('\nendstream')]));
    if (!Array.isArray(page)) {
      objects.push(
        Buffer.concat([
          Buffer.from(`<< /Type /XObject /Subtype /Image /Width ${page.width} /Height ${page.height} /ColorSpace /DeviceGray /BitsPerComponent 8 /Length ${page.gray.length} >>\nstream\n`),
          page.gray,
          Buffer.from('\nendstream'),
        ]),
      );
    }
  }
  objects[1] = `<< /Type /Pages /Kids [${kids.join(' ')}] /Count ${pages.length} >>`;
  const parts = [Buffer.from('%PDF-1.4\n')];
  let size = parts[0].length;
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(size);
    const chunk = Buffer.concat([Buffer.from(`${i + 1} 0 obj\n`), Buffer.isBuffer(body) ? body : Buffer.from(body, 'latin1'), Buffer.from('\nendobj\n')]);
    parts.push(chunk);
    size += chunk.length;
  });
  let tail = `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) tail += `${String(offset).padStart(10, '0')} 00000 n \n`;
  tail += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${size}\n%%EOF\n`;
  parts.push(Buffer.from(tail));
  return Buffer.concat(parts);
}

/** A picture-only PDF page showing `lines`, as a scanner gives it. */
export function makeScannedPdf(lines) {
  const folder = mkdtempSync(join(tmpdir(), 'zumli-scan-'));
  try {
    writeFileSync(join(folder, 'text.pdf'), makePdf([lines], { fontSize: 22 }));
    execFileSync('pdftoppm', ['-gray', '-r', '150', '-singlefile', join(folder, 'text.pdf'), join(folder, 'page')]);
    const pgm = readFileSync(join(folder, 'page.pgm'));
    // "P5\n<width> <height>\n255\n" then the pixels.
    const header = pgm.toString('latin1', 0, 64).match(/^P5\s+(\d+)\s+(\d+)\s+255\s/);
    const [, width, height] = header;
    return makePdf([{ gray: pgm.subarray(header[0].length), width: Number(width), height: Number(height) }], { fontSize: 22 });
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

/** A zip archive of stored (uncompressed) entries: [[name, text]]. */
export function makeZip(entries) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const [name, text] of entries) {
    const nameBytes = Buffer.from(name);
    const data = Buffer.from(text);
    const crc = crc32(data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(0x0800, 6); // names in UTF-8
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(data.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(nameBytes.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(0x0800, 8);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(data.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(nameBytes.length, 28);
    central.writeUInt32LE(offset, 42);
    locals.push(local, nameBytes, data);
    centrals.push(central, nameBytes);
    offset += local.length + nameBytes.length + data.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

const escapeXml = (text) => String(text).replace(/[<>&"]/g, (c) => ({ '<': '&lt;', '>': '&gt;', '&': '&amp;', '"': '&quot;' })[c]);

/** An Excel workbook: sheets as {name, rows: [[cell]]}, cells written inline. */
export function makeXlsx(sheets) {
  const ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"';
  const rels = (items) => `<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">${items}</Relationships>`;
  const entries = [
    ['[Content_Types].xml', '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>'],
    ['_rels/.rels', rels('<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>')],
    ['xl/workbook.xml', `<workbook ${ns}><sheets>${sheets.map((sheet, i) => `<sheet name="${escapeXml(sheet.name)}" sheetId="${i + 1}" r:id="rId${i + 1}"/>`).join('')}</sheets></workbook>`],
    ['xl/_rels/workbook.xml.rels', rels(sheets.map((_, i) => `<Relationship Id="rId${i + 1}" Type="x/worksheet" Target="worksheets/sheet${i + 1}.xml"/>`).join(''))],
  ];
  sheets.forEach((sheet, i) => {
    const rows = sheet.rows
      .map((row) => `<row>${row.map((cell) => (typeof cell === 'number' ? `<c><v>${cell}</v></c>` : `<c t="inlineStr"><is><t>${escapeXml(cell)}</t></is></c>`)).join('')}</row>`)
      .join('');
    entries.push([`xl/worksheets/sheet${i + 1}.xml`, `<worksheet ${ns}><sheetData>${rows}</sheetData></worksheet>`]);
  });
  return makeZip(entries);
}
