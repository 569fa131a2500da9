// Loads the panel's model modules into a fresh context with a recording host, toast and render,
// and a clock the test moves by hand.
import path from 'node:path';
import vm from 'node:vm';
import { fileURLToPath } from 'node:url';
import { appModules } from '../../tools/web-app.mjs';

const root = path.join(path.dirname(fileURLToPath(import.meta.url)), '../..');
const MODEL = ['00-start.js', '10-vocab.js', '15-pinyin.js', '20-model.js'];

export function loadModel() {
  const calls = [];
  const toasts = [];
  let renders = 0;
  let now = Date.UTC(2026, 5, 1);
  let timers = [];
  let nextTimer = 1;
  const clock = {
    setTimeout(fn, ms) {
      const id = nextTimer++;
      timers.push({ id, at: now + (ms || 0), fn });
      return id;
    },
    clearTimeout(id) {
      timers = timers.filter((t) => t.id !== id);
    },
  };
  class FakeDate extends Date {
    constructor(...a) {
      super(...(a.length ? a : [now]));
    }
    static now() {
      return now;
    }
  }
  const context = vm.createContext({
    Host: {
      call(method, payload) {
        calls.push({ method, payload: JSON.parse(JSON.stringify(payload === undefined ? {} : payload)) });
        return Promise.resolve(true);
      },
      on() {},
    },
    toast: (text) => toasts.push(text),
    render: () => renders++,
    setTimeout: clock.setTimeout,
    clearTimeout: clock.clearTimeout,
    Date: FakeDate,
  });
  for (const { name, text } of appModules(root).filter((m) => MODEL.includes(m.name))) {
    vm.runInContext(text, context, { filename: name });
  }
  return {
    run: (code) => vm.runInContext(code, context),
    set: (name, value) => {
      context.__v = value;
      vm.runInContext(`${name} = __v`, context);
    },
    calls,
    toasts,
    renders: () => renders,
    // Moves the clock and runs the timers that fall due.
    advance(ms) {
      now += ms;
      for (;;) {
        const due = timers.filter((t) => t.at <= now).sort((a, b) => a.at - b.at)[0];
        if (!due) break;
        timers = timers.filter((t) => t !== due);
        due.fn();
      }
    },
    now: () => now,
  };
}

// A family as the host delivers it, with the fields the panel reads.
export function fam(id, over = {}) {
  return {
    id, name: over.zh || id, en: id, zh: '', css: id, n: 1, langs: ['en'], t: 0, st: null,
    faces: [{ ps: id.replace(/\s/g, '') + '-Regular', style: 'Regular', weight: 400, italic: false }],
    var: false, mono: false, open: false, big: false, multi: false, files: [],
    ...over,
  };
}
