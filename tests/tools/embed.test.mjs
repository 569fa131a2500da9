// tools/embed.mjs: every named file must exist, and what it writes decodes back
// to the files' bytes under their keys.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

const embed = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../tools/embed.mjs');

function fixture() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'lumo-embed-'));
  fs.mkdirSync(path.join(root, 'web'));
  fs.writeFileSync(path.join(root, 'web/index.html'), '<!doctype html><title>栖墨</title>');
  fs.writeFileSync(path.join(root, 'host.js'), "'use strict';\n".repeat(300));
  fs.writeFileSync(path.join(root, 'empty.js'), '');
  return root;
}

const run = (...args) => spawnSync(process.execPath, [embed, ...args], { encoding: 'utf8' });

// The byte arrays of a generated source, in order.
function arrays(source) {
  return [...source.matchAll(/const unsigned char k\d+\[\] = \{\n([^}]*)\n\};/g)]
    .map((m) => Buffer.from(m[1].split(/,\s*/).map((b) => Number(b))));
}

test('a missing file fails the step and writes nothing', () => {
  const root = fixture();
  const out = path.join(root, 'out.cpp');
  const r = run('brotli', out, 'lumo::config::web_files', root, 'web/index.html', 'web/app.css', 'host.js');
  assert.notEqual(r.status, 0);
  assert.match(r.stderr, /missing web\/app\.css/);
  assert.equal(fs.existsSync(out), false);
});

test('brotli mode keys each file by its path and stores one stream per file', () => {
  const root = fixture();
  const out = path.join(root, 'out.cpp');
  const files = ['web/index.html', 'host.js', 'empty.js'];
  assert.equal(run('brotli', out, 'lumo::config::web_files', root, ...files).status, 0);
  const source = fs.readFileSync(out, 'utf8');
  assert.match(source, /namespace lumo::config \{/);
  for (const [i, f] of files.entries()) assert.ok(source.includes(`{"/${f}", k${i}}`), f);
  const decoded = arrays(source).map((b) => zlib.brotliDecompressSync(b));
  assert.deepEqual(decoded, files.map((f) => fs.readFileSync(path.join(root, f))));
  assert.ok(arrays(source)[1].length < fs.statSync(path.join(root, 'host.js')).size / 10);
});

test('raw mode keeps the bytes as they are', () => {
  const root = fixture();
  const out = path.join(root, 'out.cpp');
  assert.equal(run('raw', out, 'lumo::config::icon_pngs', root, 'host.js', 'web/index.html').status, 0);
  const source = fs.readFileSync(out, 'utf8');
  assert.match(source, /icon_pngs\(\) \{ return \{k0, k1\}; \}/);
  assert.deepEqual(arrays(source), ['host.js', 'web/index.html'].map((f) => fs.readFileSync(path.join(root, f))));
});

test('bad usage is refused', () => {
  assert.notEqual(run('gzip', '/tmp/x.cpp', 'f', '/tmp', 'a').status, 0);
  assert.notEqual(run('raw', '/tmp/x.cpp', 'f', '/tmp').status, 0);
});
