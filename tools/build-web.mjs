#!/usr/bin/env node
// Builds the seven files of the web interface into an output folder:
//   web/index.html, web/page-log.js, web/app.css, web/bridge.js  copied as written
//   web/app.js                                                  the modules of web/app/ and the pinyin table joined
//   lm-core.js                                                  the modules of core/ bundled with their loader
//   host.js                                                     host.js with the design-program scripts in front
// Usage: node tools/build-web.mjs <source root> <output folder>
import fs from 'node:fs';
import path from 'node:path';
import { joinCore } from './join-core.mjs';
import joinHostModule from './join-host.cjs';
import { joinApp } from './web-app.mjs';

const { joinHost } = joinHostModule;

const [root, out] = process.argv.slice(2);
if (!root || !out) {
  console.error('usage: build-web.mjs <source root> <output folder>');
  process.exit(2);
}

function write(rel, text) {
  const file = path.join(out, rel);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  // Leave an unchanged file alone so that the build does not redo what depends on it.
  if (fs.existsSync(file) && fs.readFileSync(file, 'utf8') === text) return;
  fs.writeFileSync(file, text);
}

const read = (rel) => fs.readFileSync(path.join(root, rel), 'utf8');

for (const rel of ['web/index.html', 'web/page-log.js', 'web/app.css', 'web/bridge.js']) write(rel, read(rel));

write('web/app.js', joinApp(root));

write('lm-core.js', joinCore(path.join(root, 'core')));
write('host.js', joinHost(read('host.js'), path.join(root, 'client/hosts')));
