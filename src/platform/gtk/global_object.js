// The page's one way to the shell, window.__LUMO__. The shell appends the call
// that hands in the secret token of this page load.
(function (token) {
  'use strict';
  const channel = window.webkit.messageHandlers.lumo;
  const listeners = new Map();

  async function send(message) {
    message.token = token;
    const reply = await channel.postMessage(JSON.stringify(message));
    if (reply.ok) return reply.value;
    throw reply.error;
  }

  function invoke(cmd, args) {
    return send({ kind: 'invoke', cmd: String(cmd), args: args === undefined ? {} : args });
  }

  // Resolves to a function that removes the listener again.
  function listen(event, callback) {
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Set());
    listeners.get(name).add(callback);
    return Promise.resolve(() => listeners.get(name).delete(callback));
  }

  function convertFileSrc(path) {
    return 'lumo-asset://localhost/' + encodeURIComponent(String(path));
  }

  // A URL whose body is the bytes of [offset, offset + length) that the file holds;
  // a failure answers with the system's error text.
  function fileRangeUrl(path, offset, length) {
    return 'lumo-read://localhost/' + encodeURIComponent(String(path)) +
      '?offset=' + Number(offset) + '&length=' + Number(length);
  }

  const windowOp = (op) => () => send({ kind: 'window', op });

  Object.defineProperty(window, '__LUMO__', {
    value: Object.freeze({
      invoke,
      listen,
      convertFileSrc,
      fileRangeUrl,
      startDragging: windowOp('start-dragging'),
      toggleMaximize: windowOp('toggle-maximize'),
      minimize: windowOp('minimize'),
      close: windowOp('close'),
    }),
  });

  // The shell delivers events through this; each listener gets the payload.
  Object.defineProperty(window, '__LUMO_EMIT__', {
    value: (event, payload) => {
      for (const callback of Array.from(listeners.get(event) || [])) {
        try {
          callback(payload);
        } catch (e) {
          console.error(e);
        }
      }
    },
  });
})
