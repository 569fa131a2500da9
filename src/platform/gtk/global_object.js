// The page's one way to the shell, window.__LUMO__. The shell appends the call
// that hands in the secret token of this page load.
(function (token) {
  'use strict';
  const channel = window.webkit.messageHandlers.lumo;
  const listeners = new Map();

  async function send(message) {
    message.token = token;
    const reply = await channel.postMessage(JSON.stringify(message));
    const value = reply.json ? JSON.parse(reply.text) : reply.text;
    if (reply.ok) return value;
    throw value;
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

  // The page process's own ranged reads, where the program's module for them is loaded; taken
  // away from the page's other scripts.
  const readInProcess = window.__LUMO_READ__;
  delete window.__LUMO_READ__;
  const decoder = new TextDecoder();

  // The reply of a ranged read: a line of JSON (each range's byte count or error), then the bytes.
  function splitRanges(bytes) {
    const line = bytes.indexOf(10);
    let at = line + 1;
    return JSON.parse(decoder.decode(bytes.subarray(0, line))).map((n) =>
      typeof n === 'number' ? { bytes: bytes.subarray(at, (at += n)) } : { error: n });
  }

  // Ranges of files in one request: a list of {path, offset, length} gives a list, in the same
  // order, of {bytes} (at most length bytes from offset on, fewer at the end of the file) or
  // {error} (the system's text, as the native `read` method gives it). A refused request
  // rejects with its text. Read in the page's process where it can, else by the shell.
  async function readRanges(ranges) {
    const body = JSON.stringify(Array.from(ranges, (r) => [String(r.path), Number(r.offset), Number(r.length)]));
    if (readInProcess) {
      const buffer = await new Promise((resolve, reject) =>
        readInProcess(body, (error, reply) => (error === null ? resolve(reply) : reject(error))));
      return splitRanges(new Uint8Array(buffer));
    }
    const reply = await fetch('lumo-read://localhost/', { method: 'POST', body });
    const bytes = new Uint8Array(await reply.arrayBuffer());
    if (!reply.ok) throw decoder.decode(bytes);
    return splitRanges(bytes);
  }

  const windowOp = (op) => () => send({ kind: 'window', op });

  Object.defineProperty(window, '__LUMO__', {
    value: Object.freeze({
      invoke,
      listen,
      convertFileSrc,
      readRanges,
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
