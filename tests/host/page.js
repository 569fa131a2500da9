'use strict';
// A page without a browser: web/bridge.js and host.js run in a vm context with a fake
// shell object, a fake clock and a small in-memory file system behind `native`.
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const ROOT = path.resolve(__dirname, '../..');
const BRIDGE = fs.readFileSync(path.join(ROOT, 'web/bridge.js'), 'utf8');
const { joinHost } = require('../../tools/join-host.cjs');
// host.js as the build joins it, with the design-program scripts in front.
const HOST = joinHost(fs.readFileSync(path.join(ROOT, 'host.js'), 'utf8'), path.join(ROOT, 'client/hosts'));

const HOME = '/home/mo';
const SUPPORT = HOME + '/.config';
const DATA = SUPPORT + '/砚川';
const LIB = DATA + '/library.json';
const SETTINGS = DATA + '/client.json';
const CACHE = DATA + '/client-scan-cache.json';

const immediate = () => new Promise((resolve) => setImmediate(resolve));
// Values cross the shell as JSON; the copy also takes them out of the page's realm.
const plain = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

// Timers of the page run only when a test lets time pass.
class Clock {
  constructor() {
    this.now = 0;
    this.timers = [];
    this.seq = 0;
  }

  add(fn, ms, repeat) {
    const timer = { id: ++this.seq, at: this.now + Math.max(0, ms || 0), ms, fn, repeat };
    this.timers.push(timer);
    return timer.id;
  }

  clear(id) {
    this.timers = this.timers.filter((t) => t.id !== id);
  }

  nextDue(limit) {
    let best = null;
    for (const t of this.timers) {
      if (t.at <= limit && (!best || t.at < best.at || (t.at === best.at && t.id < best.id))) best = t;
    }
    return best;
  }

  fire(timer) {
    if (timer.repeat) timer.at += Math.max(1, timer.ms);
    else this.clear(timer.id);
    timer.fn();
  }
}

// A folder tree of text files with modification times; mtimes move on every write.
class Files {
  constructor() {
    this.files = new Map();
    this.tick = 1000;
  }

  put(file, text) {
    this.tick += 1000;
    this.files.set(file, { text, mtimeMs: this.tick + 0.5 });
  }

  stat(file) {
    const f = this.files.get(file);
    if (!f) return null;
    return { dir: false, mtime: Math.floor(f.mtimeMs / 1000), mtimeMs: f.mtimeMs, size: f.text.length };
  }
}

function makeHost(options = {}) {
  const clock = new Clock();
  const files = new Files();
  const calls = [];
  const logs = [];
  const nativeListeners = [];
  const windowListeners = [];
  const posted = [];

  const natives = {
    info: () => ({
      dev: false,
      home: HOME,
      local: HOME + '/.local/share',
      platform: 'linux',
      support: SUPPORT,
      tmp: '/tmp/',
      version: '0.1.5',
      windir: '',
    }),
    readText: (a) => (files.files.has(a.path) ? files.files.get(a.path).text : null),
    // With `keep`, the file's old content is kept under that name first, which must be free;
    // a failed copy is told by the copy's name.
    writeText: (a) => {
      if (typeof a.keep === 'string' && a.keep) {
        if (files.files.has(a.keep)) throw a.keep.split('/').pop() + '：File exists (os error 17)';
        if (files.files.has(a.path)) files.put(a.keep, files.files.get(a.path).text);
      }
      files.put(a.path, typeof a.text === 'string' ? a.text : '');
      return true;
    },
    stat: (a) => files.stat(a.path),
    target: () => ({ current: null }),
    ...options.natives,
  };

  const shell = {
    invoke(command, args) {
      const call = { m: args.m, a: plain(args.a) };
      calls.push(call);
      return Promise.resolve().then(() => {
        if (command !== 'native') throw `command ${command} not found`;
        const fn = natives[call.m];
        if (!fn) throw `no fake for ${call.m}`;
        return Promise.resolve(fn(call.a, call)).then(plain);
      });
    },
    listen(name, fn) {
      if (name === 'lumo-native') nativeListeners.push(fn);
    },
    convertFileSrc: (file) => 'lumo-asset://localhost/' + encodeURIComponent(String(file)),
    // Ranged reads: each range answered by the fake `range` with the range's bytes; what it
    // throws becomes that range's error text. Every request is recorded as a call `ranges`
    // and each of its ranges as a call `range`.
    async readRanges(list) {
      const asked = plain(list.map(({ path, offset, length }) => ({ path, offset, length })));
      calls.push({ m: 'ranges', a: asked });
      await Promise.resolve();
      const out = [];
      for (const a of asked) {
        calls.push({ m: 'range', a });
        try {
          if (!natives.range) throw `no fake for range`;
          out.push({ bytes: Uint8Array.from(await natives.range(a)) });
        } catch (err) {
          out.push({ error: err instanceof Error ? err.message : String(err) });
        }
      }
      return out;
    },
  };

  const record = (kind) => (...args) => logs.push({ kind, text: args.map(String).join(' ') });
  const sandbox = {
    console: { log: record('log'), warn: record('warn'), error: record('error') },
    setTimeout: (fn, ms) => clock.add(fn, ms, false),
    clearTimeout: (id) => clock.clear(id),
    setInterval: (fn, ms) => clock.add(fn, ms, true),
    clearInterval: (id) => clock.clear(id),
    atob,
    TextDecoder,
    navigator: { userAgent: options.userAgent || 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15' },
    matchMedia: () => ({ matches: !!options.prefersDark }),
    addEventListener: (type, fn) => windowListeners.push({ type, fn }),
  };
  if (!options.noShell) sandbox.__LUMO__ = shell;
  sandbox.window = sandbox;

  const scripts = {
    '../lm-core.js': options.core === undefined ? () => {} : options.core,
    '../host.js': options.hostSource !== undefined ? options.hostSource : hostSource(options.extra),
  };
  sandbox.document = {
    createElement: () => ({}),
    head: {
      appendChild(el) {
        setImmediate(() => {
          const script = scripts[el.src];
          if (script === undefined || script === null) return el.onerror();
          if (typeof script === 'function') script(sandbox);
          else vm.runInContext(script, ctx, { filename: el.src });
          if (el.src === '../host.js' && sandbox.NativeHost) {
            // Record every envelope the channel hands to the host.
            const host = sandbox.NativeHost;
            const post = host.postMessage;
            const listen = host.listen;
            host.postMessage = (msg) => {
              posted.push(msg);
              return post(msg);
            };
            host.listen = (fn) => {
              page.receiver = fn;
              return listen(fn);
            };
          }
          el.onload();
        });
      },
    },
  };

  const ctx = vm.createContext(sandbox);

  async function settle() {
    for (let quiet = 0; quiet < 3; ) {
      await immediate();
      const due = clock.nextDue(clock.now);
      if (due) {
        clock.fire(due);
        quiet = 0;
      } else {
        quiet++;
      }
    }
  }

  const page = {
    ctx,
    clock,
    files,
    calls,
    logs,
    posted,
    natives,
    settle,
    // Lets time pass, running every timer that falls due on the way.
    async advance(ms) {
      const end = clock.now + ms;
      for (;;) {
        await settle();
        const due = clock.nextDue(end);
        if (!due) break;
        clock.now = Math.max(clock.now, due.at);
        clock.fire(due);
      }
      clock.now = end;
      await settle();
    },
    emit(payload) {
      for (const fn of nativeListeners) fn(payload);
    },
    windowEvent(type, data) {
      for (const l of windowListeners) if (l.type === type) l.fn(data);
    },
    callsOf(m) {
      return calls.filter((c) => c.m === m).map((c) => c.a);
    },
    // Loads the channel; the host layer follows once the page's event loop runs.
    async open() {
      vm.runInContext(BRIDGE, ctx, { filename: 'bridge.js' });
      page.Host = sandbox.Host;
      page.kind = await page.Host.ready;
      await settle();
      return page;
    },
    // What a promise of the page settles to once the page has run all it can at this time.
    async done(promise) {
      const settled = promise.then(
        (value) => ({ value }),
        (error) => ({ error }),
      );
      await settle();
      const r = await settled;
      if ('error' in r) throw r.error;
      return r.value;
    },
    // Calls the host and lets the page run until nothing is left to do at this time;
    // the result is null while the call is still waiting.
    async call(method, payload) {
      let result = null;
      page.Host.call(method, payload).then(
        (data) => (result = { ok: true, data: plain(data) }),
        (err) => (result = { ok: false, error: err.message }),
      );
      await settle();
      return result;
    },
    events(name) {
      const seen = [];
      page.Host.on(name, (data) => seen.push(plain(data)));
      return seen;
    },
  };
  return page;
}

// Test lines for host.js that collect its toasts in `toasts` instead of showing them.
const TOAST_PROBE = 'globalThis.toasts = []; function toastBar(text) { globalThis.toasts.push(text); }';

// host.js as the build leaves it, with test lines added at the end of its closure.
function hostSource(extra) {
  if (!extra) return HOST;
  const end = HOST.lastIndexOf('})();');
  return HOST.slice(0, end) + extra + '\n' + HOST.slice(end);
}

module.exports = { makeHost, plain, HOME, DATA, LIB, SETTINGS, CACHE, ROOT, TOAST_PROBE };
