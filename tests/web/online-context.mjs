// The panel model with the commercial-use and update modules on top, a host that answers from a
// table, and stand-ins for the page elements those modules touch.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { loadModel } from './model-context.mjs';

const appDir = path.join(path.dirname(fileURLToPath(import.meta.url)), '../../web/app');

// answers: method → value, Error (the call fails) or function of the payload giving either.
export function loadOnline(answers = {}) {
  const m = loadModel();
  const calls = [];
  const els = {};
  m.set('$', (id) => {
    els[id] = els[id] || { hidden: true, textContent: '', addEventListener() {} };
    return els[id];
  });
  m.set('Host', {
    call(method, payload) {
      calls.push({ method, payload: JSON.parse(JSON.stringify(payload === undefined ? {} : payload)) });
      let a = answers[method];
      if (typeof a === 'function') a = a(payload);
      return a instanceof Error ? Promise.reject(a) : Promise.resolve(a === undefined ? true : a);
    },
    on() {},
  });
  for (const name of ['75-commercial.js', '76-update.js']) {
    m.run(fs.readFileSync(path.join(appDir, name), 'utf8'));
  }
  // Lets the host's answers and what follows from them run.
  const settle = () => new Promise((resolve) => setImmediate(resolve));
  const of = (method) => calls.filter((c) => c.method === method);
  return { ...m, answers, calls, of, els, settle };
}
