'use strict';
// The io objects that the scanner tests and the scan benchmark hand to the font core.
const fs = require('node:fs');
const path = require('node:path');

// Block read over a byte buffer that logs every call, as the host's native read would serve it.
function bufferReader(bytes, log = []) {
  return {
    log,
    read: async (offset, length) => {
      log.push([offset, length]);
      return bytes.subarray(offset, offset + length);
    },
  };
}

// Direct file io over node's fs: what the host does through native calls, minus the round trips.
const fileIo = {
  sep: path.sep,
  async readdir(dir) {
    return fs.promises.readdir(dir);
  },
  async stat(p) {
    const st = await fs.promises.stat(p);
    return { dir: st.isDirectory(), size: st.size, mtime: Math.floor(st.mtimeMs / 1000) };
  },
  async reader(p) {
    const handle = await fs.promises.open(p, 'r');
    return {
      async read(offset, length) {
        const buf = Buffer.allocUnsafe(length);
        const { bytesRead } = await handle.read(buf, 0, length, offset);
        return buf.subarray(0, bytesRead);
      },
      close: () => handle.close(),
    };
  },
};

// An in-memory folder tree: paths with "/" as separator, files as {bytes, mtime}, folders as
// {dir: true}; children list in insertion order. Counts the files opened for reading.
function memoryIo(entries = {}) {
  const nodes = new Map();
  const io = {
    sep: '/',
    opened: [],
    failStat: new Set(),
    failRead: new Set(),
    put(p, node) {
      nodes.set(p, node);
      const parent = p.slice(0, p.lastIndexOf('/')) || '/';
      if (parent !== p && !nodes.has(parent)) io.put(parent, { dir: true });
    },
    remove(p) {
      nodes.delete(p);
    },
    async readdir(dir) {
      if (dir.length > 1) dir = dir.replace(/\/+$/, '');
      const node = nodes.get(dir);
      if (!node || !node.dir) throw new Error('没有这个文件夹');
      const prefix = dir === '/' ? '/' : dir + '/';
      return [...nodes.keys()]
        .filter((k) => k.startsWith(prefix) && k.length > prefix.length && !k.slice(prefix.length).includes('/'))
        .map((k) => k.slice(prefix.length));
    },
    async stat(p) {
      const node = nodes.get(p);
      if (!node || io.failStat.has(p)) throw new Error('没有这个文件');
      return node.dir ? { dir: true, size: 0, mtime: 0 } : { dir: false, size: node.bytes.length, mtime: node.mtime };
    },
    async reader(p) {
      io.opened.push(p);
      const node = nodes.get(p);
      if (!node || node.dir) throw new Error('无法读取');
      return {
        read: async (offset, length) => {
          if (io.failRead.has(p)) throw new Error('读取失败');
          if (node.delay) await new Promise((r) => setTimeout(r, node.delay()));
          return node.bytes.subarray(offset, offset + length);
        },
        close: async () => {},
      };
    },
  };
  for (const [p, node] of Object.entries(entries)) io.put(p, node);
  return io;
}

module.exports = { bufferReader, fileIo, memoryIo };
