// The engine's release, played locally: an archive holding the fake engine as bin/ollama and an inference
// server lib/ollama/llama-server, its sha256sum.txt, and a loopback HTTP server that serves both and can hold
// the archive's transfer at chosen byte counts (to look at the screen mid-download) or refuse it.
import { execFileSync } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import {
  chmodSync,
  copyFileSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fakeEngineBinary } from './paths.mjs';

export const archiveName = `ollama-linux-${process.arch === 'arm64' ? 'arm64' : 'amd64'}.tar.zst`;

let built;

/**
 * Builds (once per process) the release archive. `padding` bytes of random data are added so the download is
 * large enough for several progress reports (the installer reports every 4,000,000 bytes).
 */
export function engineRelease({ padding = 9_000_000 } = {}) {
  if (built) return built;
  const dir = mkdtempSync(join(tmpdir(), 'zumli-e2e-release-'));
  const stage = join(dir, 'stage');
  mkdirSync(join(stage, 'bin'), { recursive: true });
  mkdirSync(join(stage, 'lib', 'ollama'), { recursive: true });
  copyFileSync(fakeEngineBinary, join(stage, 'bin', 'ollama'));
  chmodSync(join(stage, 'bin', 'ollama'), 0o755);
  writeFileSync(join(stage, 'lib', 'ollama', 'llama-server'), '#!/bin/sh\nexit 0\n', { mode: 0o755 });
  writeFileSync(join(stage, 'lib', 'ollama', 'weights-cache.bin'), randomBytes(padding));
  const archive = join(dir, archiveName);
  execFileSync('tar', ['--zstd', '-cf', archive, '-C', stage, 'bin', 'lib']);
  rmSync(stage, { recursive: true, force: true });
  const bytes = readFileSync(archive);
  const digest = createHash('sha256').update(bytes).digest('hex');
  const checksums =
    `${'0'.repeat(64)}  ./ollama-darwin.tgz\n` +
    `${digest}  ./${archiveName}\n` +
    `${'f'.repeat(64)}  ./ollama-windows-amd64.zip\n`;
  built = { dir, bytes, digest, checksums };
  process.on('exit', () => rmSync(dir, { recursive: true, force: true }));
  return built;
}

/** A loopback server for ZUMLI_DOWNLOAD_BASE. */
export class DownloadServer {
  static async start(release = engineRelease()) {
    const server = new DownloadServer(release);
    await new Promise((resolve) => server.http.listen(0, '127.0.0.1', resolve));
    return server;
  }

  constructor(release) {
    this.release = release;
    this.requests = [];
    this.holds = []; // byte counts, ascending, at which the transfer pauses until resume()
    this.refuseWith = null; // an HTTP status to answer the archive with instead
    this.pieceDelayMs = 0;
    this.sent = 0;
    this.waiting = null; // {at, resume} while a transfer is held
    this.heldListeners = [];
    this.http = createServer((request, response) => this.answer(request, response));
  }

  get base() {
    return `http://127.0.0.1:${this.http.address().port}/releases/latest`;
  }

  /** Pauses the next transfers when they reach each byte count (0 = before the first byte). */
  holdAt(...byteCounts) {
    this.holds = [...byteCounts].sort((a, b) => a - b);
  }

  /** Resolves with the byte count once a transfer is held. */
  whenHeld() {
    if (this.waiting) return Promise.resolve(this.waiting.at);
    return new Promise((resolve) => this.heldListeners.push(resolve));
  }

  /** Lets a held transfer go on. */
  resume() {
    const waiting = this.waiting;
    this.waiting = null;
    waiting?.resume();
  }

  async answer(request, response) {
    const path = new URL(request.url, 'http://x').pathname;
    this.requests.push(path);
    if (path === '/releases/latest/sha256sum.txt') {
      response.writeHead(200, { 'Content-Type': 'text/plain' });
      response.end(this.release.checksums);
      return;
    }
    if (path !== `/releases/latest/${archiveName}`) {
      response.writeHead(404, { 'Content-Type': 'text/plain' });
      response.end('Not Found');
      return;
    }
    if (this.refuseWith) {
      response.writeHead(this.refuseWith, { 'Content-Type': 'text/plain' });
      response.end('refused');
      return;
    }
    const { bytes } = this.release;
    response.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': bytes.length });
    const holds = [...this.holds];
    const piece = 256 * 1024;
    let offset = 0;
    while (offset < bytes.length) {
      while (holds.length > 0 && holds[0] <= offset) {
        const at = holds.shift();
        await new Promise((resume) => {
          this.waiting = { at: offset, resume };
          for (const listener of this.heldListeners.splice(0)) listener(at);
        });
      }
      const end = Math.min(
        bytes.length,
        offset + piece,
        holds.length > 0 ? Math.max(holds[0], offset + 1) : Infinity,
      );
      const chunk = bytes.subarray(offset, end);
      if (!response.write(chunk)) await new Promise((resolve) => response.once('drain', resolve));
      offset = end;
      this.sent = offset;
      if (this.pieceDelayMs > 0) await new Promise((resolve) => setTimeout(resolve, this.pieceDelayMs));
    }
    response.end();
  }

  close() {
    this.resume();
    this.http.closeAllConnections?.();
    return new Promise((resolve) => this.http.close(() => resolve()));
  }
}
