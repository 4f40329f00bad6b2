// Draws the product symbol (a white "Z" with a teal spark, on black) and writes it as PNG files at the
// sizes the page needs. Run with `node scripts/make-symbol.mjs` from ui/; the outputs are committed.
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';

const here = dirname(fileURLToPath(import.meta.url));
const ui = join(here, '..');

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

function png(size, rgb) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0);
  ihdr.writeUInt32BE(size, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 2; // truecolour
  const rows = Buffer.alloc(size * (size * 3 + 1));
  for (let y = 0; y < size; y += 1) {
    rows[y * (size * 3 + 1)] = 0; // no filter
    rgb.copy(rows, y * (size * 3 + 1) + 1, y * size * 3, (y + 1) * size * 3);
  }
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  return Buffer.concat([
    signature,
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(rows, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// Shapes in a unit square: distance to a segment, thick strokes with round ends.
function segment(px, py, ax, ay, bx, by) {
  const dx = bx - ax;
  const dy = by - ay;
  const t = Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)));
  return Math.hypot(px - ax - t * dx, py - ay - t * dy);
}

const STROKE = 0.062;
const STROKES = [
  [0.3, 0.3, 0.66, 0.3],
  [0.66, 0.3, 0.34, 0.7],
  [0.34, 0.7, 0.7, 0.7],
];
const SPARK = { x: 0.78, y: 0.22, r: 0.045 };
const WHITE = [249, 249, 249];
const TEAL = [108, 195, 184];

function sample(x, y) {
  if (Math.hypot(x - SPARK.x, y - SPARK.y) <= SPARK.r) return TEAL;
  for (const [ax, ay, bx, by] of STROKES) if (segment(x, y, ax, ay, bx, by) <= STROKE) return WHITE;
  return null;
}

function draw(size) {
  const rgb = Buffer.alloc(size * size * 3);
  const n = 4; // samples per axis for smooth edges
  for (let y = 0; y < size; y += 1) {
    for (let x = 0; x < size; x += 1) {
      const sum = [0, 0, 0];
      for (let sy = 0; sy < n; sy += 1) {
        for (let sx = 0; sx < n; sx += 1) {
          const colour = sample((x + (sx + 0.5) / n) / size, (y + (sy + 0.5) / n) / size);
          if (colour) for (let c = 0; c < 3; c += 1) sum[c] += colour[c];
        }
      }
      for (let c = 0; c < 3; c += 1) rgb[(y * size + x) * 3 + c] = Math.round(sum[c] / (n * n));
    }
  }
  return png(size, rgb);
}

const symbol = draw(512);
writeFileSync(join(ui, 'public', 'zumli-symbol.png'), symbol);
writeFileSync(join(ui, 'src', 'assets', 'zumli-symbol.png'), symbol);
writeFileSync(join(ui, 'public', 'apple-touch-icon.png'), draw(180));
writeFileSync(join(ui, 'public', 'favicon.png'), draw(64));
