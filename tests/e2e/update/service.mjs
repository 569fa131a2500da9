// The maker's update service on loopback: answers the update check with a reply signed
// by the test key that the test build of the program trusts, and serves the package.
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const testKey = crypto.createPrivateKey(fs.readFileSync(path.join(here, 'test-key.pem')));

// A SignedUpdate: the payload's JSON text and its ECDSA P-256 signature (r then s), both
// in Base64.
export function signedUpdate(payload) {
  const text = JSON.stringify(payload);
  const signature = crypto.sign('sha256', Buffer.from(text), { key: testKey, dsaEncoding: 'ieee-p1363' });
  return { payload: Buffer.from(text).toString('base64'), signature: signature.toString('base64') };
}

// A zip archive holding these files ({ name: source path }) at its top, modes kept; with
// `unixModes` false, written as zip tools on Windows write it (see withoutUnixModes).
export function zipOf(files, { unixModes = true } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lumo-package-'));
  try {
    for (const [name, source] of Object.entries(files)) {
      fs.copyFileSync(source, path.join(dir, name));
      fs.chmodSync(path.join(dir, name), fs.statSync(source).mode & 0o777);
    }
    const r = spawnSync('zip', ['-q', '-X', 'package.zip', ...Object.keys(files)], { cwd: dir });
    if (r.status !== 0) throw new Error(`zip failed: ${r.stderr}`);
    const zip = fs.readFileSync(path.join(dir, 'package.zip'));
    return unixModes ? zip : withoutUnixModes(zip);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const CENTRAL_ENTRY = 0x02014b50;
const END_OF_CENTRAL_DIRECTORY = Buffer.from([0x50, 0x4b, 0x05, 0x06]);
const UTF8_NAMES = 0x0800;

// The archive as a Windows tool writes it: every entry made on MS-DOS (host 0), with no
// file attributes and so no Unix modes, and its name marked as UTF-8.
export function withoutUnixModes(zip) {
  const out = Buffer.from(zip);
  const end = out.lastIndexOf(END_OF_CENTRAL_DIRECTORY);
  if (end < 0) throw new Error('not a zip archive');
  let at = out.readUInt32LE(end + 16);
  for (let n = out.readUInt16LE(end + 10); n > 0; n--) {
    if (out.readUInt32LE(at) !== CENTRAL_ENTRY) throw new Error(`no central directory entry at ${at}`);
    out.writeUInt8(0, at + 5);
    out.writeUInt16LE(out.readUInt16LE(at + 8) | UTF8_NAMES, at + 8);
    out.writeUInt32LE(0, at + 38);
    const local = out.readUInt32LE(at + 42);
    out.writeUInt16LE(out.readUInt16LE(local + 6) | UTF8_NAMES, local + 6);
    at += 46 + out.readUInt16LE(at + 28) + out.readUInt16LE(at + 30) + out.readUInt16LE(at + 32);
  }
  return out;
}

// Offers `update` (an UpdatePayload without its package) with `zip` as the package.
// `service.url` is the address for LUMO_SERVICE_URL; `service.requests` records
// { method, path, body } of every request.
export async function startUpdateService({ update, zip }) {
  const service = { requests: [] };
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (d) => (body += d));
    req.on('end', () => {
      service.requests.push({ method: req.method, path: req.url, body });
      if (req.method === 'POST' && req.url === '/v1/update') {
        const package_ = {
          url: `${service.url}/package.zip`,
          sha256: crypto.createHash('sha256').update(zip).digest('hex'),
          size: zip.length,
        };
        res.writeHead(200, { 'content-type': 'application/json' });
        res.end(JSON.stringify({ ok: true, update: signedUpdate({ ...update, package: package_ }) }));
      } else if (req.method === 'GET' && req.url === '/package.zip') {
        res.writeHead(200, { 'content-type': 'application/zip' });
        res.end(zip);
      } else {
        res.writeHead(404);
        res.end();
      }
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  service.url = `http://127.0.0.1:${server.address().port}`;
  service.stop = () => new Promise((r) => server.close(r));
  return service;
}
