// The page's table of pinyin initials, made from the readings in the pinyin-pro package.
//
// One character of PY_CODE per code point from PY_FIRST to PY_LAST: "-" when the character has no
// reading, a letter when all its readings start with that letter, otherwise a character from
// U+00C0 on that indexes PY_MULTI, whose entries list the initials of the readings, the most
// common reading's first. The page decodes it in initialsOf().
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);

export const PY_FIRST = 0x3400;
export const PY_LAST = 0x9fff;
const MULTI_BASE = 0xc0;

// pinyin-pro writes the reading ê as its own initial; it is typed as e.
const letter = (s) => (s === 'ê' ? 'e' : s);

// The initials of a character's readings, most common first, each once; '' without a reading.
export function readingInitials(ch) {
  const { pinyin } = require('pinyin-pro');
  const opts = { pattern: 'first', toneType: 'none', type: 'array' };
  const all = [pinyin(ch, opts)[0], ...pinyin(ch, { ...opts, multiple: true })].map((s) => letter(String(s)));
  return [...new Set(all.filter((s) => /^[a-z]$/.test(s)))].join('');
}

export function pinyinTable() {
  let code = '';
  const multi = [];
  const index = new Map();
  for (let cp = PY_FIRST; cp <= PY_LAST; cp++) {
    const set = readingInitials(String.fromCodePoint(cp));
    if (set.length <= 1) {
      code += set || '-';
      continue;
    }
    // Only the first letter's place matters: the rest are kept in order, so that sets share entries.
    const key = set[0] + [...set.slice(1)].sort().join('');
    if (!index.has(key)) {
      index.set(key, multi.length);
      multi.push(key);
    }
    code += String.fromCharCode(MULTI_BASE + index.get(key));
  }
  return { code, multi };
}

let moduleText = null;

// The table as a page module, joined into app.js before the model that reads it.
export function pinyinModule() {
  if (moduleText === null) {
    const { code, multi } = pinyinTable();
    moduleText = '// Pinyin initials per character, generated from the pinyin-pro readings by tools/pinyin-table.mjs.\n' +
      `const PY_FIRST = 0x${PY_FIRST.toString(16)};\nconst PY_LAST = 0x${PY_LAST.toString(16)};\n` +
      `const PY_MULTI_BASE = 0x${MULTI_BASE.toString(16)};\n` +
      `const PY_MULTI = ${JSON.stringify(multi)};\nconst PY_CODE = ${JSON.stringify(code)};\n`;
  }
  return moduleText;
}
