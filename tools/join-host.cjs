// Puts the design-program scripts of client/hosts/ in front of the host layer:
// the first line of host.js stays first, the second line defines LMS.
import fs from 'node:fs';
import path from 'node:path';

export const HOST_SCRIPTS = ['common', 'ps', 'id', 'ai'];

export function joinHost(hostSource, dir) {
  const scripts = {};
  for (const name of HOST_SCRIPTS) {
    const file = path.join(dir, `${name}.jsx`);
    scripts[name] = fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '';
  }
  const newline = hostSource.indexOf('\n');
  const first = newline < 0 ? hostSource : hostSource.slice(0, newline);
  const rest = newline < 0 ? '' : hostSource.slice(newline + 1);
  return `${first}\nvar LMS = ${JSON.stringify(scripts)};\n${rest}`;
}
