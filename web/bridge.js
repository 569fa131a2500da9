'use strict';
// The page's one way to its host: requests by method name answered by replies,
// and named events pushed by the host. The panel never talks to the shell itself.
(function () {
  // The shell's global script object; its absence means the page runs without a host.
  const shell = globalThis.__LUMO__;

  const NO_HOST = '没有连上宿主软件';
  const waiting = new Map();
  const handlers = new Map();
  let nextId = 0;
  let host = null;

  function loadScript(src) {
    return new Promise((resolve, reject) => {
      const el = document.createElement('script');
      el.src = src;
      el.onload = resolve;
      el.onerror = () => reject(new Error(src));
      document.head.appendChild(el);
    });
  }

  function receive(msg) {
    if (typeof msg === 'string') {
      try {
        msg = JSON.parse(msg);
      } catch (e) {
        return;
      }
    }
    if (msg === null || typeof msg !== 'object') return;
    if (msg.kind === 'event') {
      for (const fn of handlers.get(msg.name) || []) {
        try {
          fn(msg.data);
        } catch (e) {
          console.error(e);
        }
      }
      return;
    }
    const caller = waiting.get(msg.id);
    if (!caller) return;
    waiting.delete(msg.id);
    if (msg.ok === true) caller.resolve(msg.data);
    else caller.reject(new Error(msg.error ? String(msg.error) : '操作失败'));
  }

  const ready = !shell
    ? Promise.resolve('none')
    : loadScript('../lm-core.js')
        .then(() => loadScript('../host.js'))
        .then(() => {
          host = globalThis.NativeHost;
          if (!host) return 'none';
          host.listen(receive);
          return 'native';
        })
        .catch(() => 'none');

  // Requests carry a JSON copy taken at call time, so later changes by the caller and
  // values JSON cannot carry never reach the host.
  function copy(payload) {
    const text = payload === undefined ? undefined : JSON.stringify(payload);
    return text === undefined ? {} : JSON.parse(text);
  }

  const Host = {
    ready,
    call(method, payload) {
      let body;
      try {
        body = copy(payload);
      } catch (e) {
        return Promise.reject(e);
      }
      return ready.then((kind) => {
        if (kind !== 'native') throw new Error(NO_HOST);
        const id = 'w' + ++nextId;
        return new Promise((resolve, reject) => {
          waiting.set(id, { resolve, reject });
          host.postMessage({ kind: 'request', id, method, payload: body });
        });
      });
    },
    on(name, fn) {
      if (!handlers.has(name)) handlers.set(name, []);
      handlers.get(name).push(fn);
    },
    log(text) {
      ready
        .then((kind) => {
          if (kind === 'native') host.postMessage({ kind: 'log', text: String(text) });
        })
        .catch(() => {});
    },
  };

  globalThis.Host = Host;

  window.addEventListener('error', (e) => {
    Host.log('网页错误：' + e.message + ' @' + (e.filename || '') + ':' + (e.lineno || 0));
  });
})();
