// Puts the design-program scripts of client/hosts/ in front of the host layer:
// the first line of host.js stays first, the second line defines LMS.
'use strict';
const fs = require('node:fs');
const path = require('node:path');

const HOST_SCRIPTS = ['common', 'ps', 'id', 'ai'];

function readHostScripts(dir) {
  const scripts = {};
  for (const name of HOST_SCRIPTS) {
    scripts[name] = fs.readFileSync(path.join(dir, `${name}.jsx`), 'utf8');
  }
  return scripts;
}

function joinHost(hostSource, dir) {
  const newline = hostSource.indexOf('\n');
  const first = newline < 0 ? hostSource : hostSource.slice(0, newline);
  const rest = newline < 0 ? '' : hostSource.slice(newline + 1);
  return `${first}\nvar LMS = ${JSON.stringify(readHostScripts(dir))};\n${rest}`;
}

module.exports = { HOST_SCRIPTS, readHostScripts, joinHost };
