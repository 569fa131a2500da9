// The page script app.js: the modules of web/app/ in name order, with the generated pinyin table
// placed as the module 15-pinyin.js, ahead of the model that reads it.
import fs from 'node:fs';
import path from 'node:path';
import { pinyinModule } from './pinyin-table.mjs';

const GENERATED = { '15-pinyin.js': pinyinModule };

// [{name, text}] in the order app.js joins them.
export function appModules(root) {
  const dir = path.join(root, 'web/app');
  const names = fs.readdirSync(dir).filter((n) => n.endsWith('.js'));
  return [...names, ...Object.keys(GENERATED)].sort().map((name) => ({
    name,
    text: GENERATED[name] ? GENERATED[name]() : fs.readFileSync(path.join(dir, name), 'utf8'),
  }));
}

export const joinApp = (root) => appModules(root).map((m) => m.text).join('\n');
