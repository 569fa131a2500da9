// The page's ways to the shell through the real web view: invoke, the lumo-native
// event and the asset protocol.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { test } from 'node:test';
import { waitFor, webProcessMaps, withProgram } from '../support/harness.mjs';

test('invoke reaches native; other commands and bad arguments reject with plain text', async () => {
  await withProgram({}, async (x, app) => {
    const r = await app.js(`
      const settle = (p) => p.then((v) => ({ v }), (e) => ({ e, type: typeof e }));
      return {
        info: await settle(__LUMO__.invoke('native', { m: 'info', a: {} })),
        unknown: await settle(__LUMO__.invoke('nope', { m: 'info', a: {} })),
        noA: await settle(__LUMO__.invoke('native', { m: 'info' })),
        badM: await settle(__LUMO__.invoke('native', { m: 5, a: {} })),
        forged: await window.webkit.messageHandlers.lumo.postMessage(
          JSON.stringify({ kind: 'window', op: 'minimize', token: 'guess' })),
        parallel: (await Promise.all([1, 2, 3, 4, 5].map(() =>
          __LUMO__.invoke('native', { m: 'info', a: {} })))).map((i) => i.version),
      };`);
    assert.equal(r.info.v.version, '0.1.5');
    assert.equal(r.info.v.platform, 'linux');
    assert.equal(r.info.v.home, app.dirs.HOME);
    assert.deepEqual(r.unknown, { e: 'command nope not found', type: 'string' });
    assert.equal(r.noA.type, 'string');
    assert.match(r.noA.e, /`a`.*native|native.*`a`/);
    assert.equal(r.badM.type, 'string');
    assert.match(r.badM.e, /`m`/);
    assert.equal(r.forged.ok, false);
    assert.deepEqual(r.parallel, ['0.1.5', '0.1.5', '0.1.5', '0.1.5', '0.1.5']);
  });
});

test('the test switch gives page values back as JSON: a lone surrogate as U+FFFD, a long text whole', async () => {
  await withProgram({}, async (x, app) => {
    // A family read from a font can carry a lone surrogate; its escape is no JSON a reader takes.
    const lone = await app.js(`return { name: 'a' + String.fromCharCode(0xd800) + 'b', low: String.fromCharCode(0xdc00),
      pair: String.fromCharCode(0xd83d, 0xde00) }`);
    assert.deepEqual(lone, { name: 'a\ufffdb', low: '\ufffd', pair: '😀' });
    // Long enough to reach the test in several pieces, cut inside its characters.
    const long = '字'.repeat(100000);
    assert.equal(await app.js(`return '字'.repeat(100000)`), long);
  });
});

test('lumo-native events reach every listener in order; unlisten stops them', async () => {
  await withProgram({}, async (x, app) => {
    // The running program sends events of its own (the bridge's, docking): the listeners
    // keep only the test's, which carry `probe`.
    await app.js(`
      window.heard = []; window.second = [];
      const ours = (p) => p && p.data && p.data.probe === true;
      await __LUMO__.listen('lumo-native', (p) => ours(p) && heard.push(p));
      window.stop = await __LUMO__.listen('lumo-native', (p) => ours(p) && second.push(p));`);
    const payloads = Array.from({ length: 20 }, (_, i) => ({ event: 'target', data: { i, name: '字', probe: true } }));
    for (const p of payloads) await app.emit(p);
    await waitFor(() => app.js('return heard.length >= 20'), 5000, 'twenty events');
    assert.deepEqual(await app.js('return heard'), payloads);
    await app.js('stop()');
    await app.emit({ event: 'dock', data: { side: null, hidden: false, probe: true } });
    await waitFor(() => app.js('return heard.length >= 21'), 5000, 'one more event');
    assert.equal(await app.js('return heard.length'), 21);
    assert.equal(await app.js('return second.length'), 20);
  });
});

test('the asset protocol serves only files below folders allowed in this run', async () => {
  await withProgram({}, async (x, app) => {
    const fonts = path.join(app.dirs.HOME, 'fonts');
    const sibling = path.join(app.dirs.HOME, 'fonts2');
    fs.mkdirSync(fonts);
    fs.mkdirSync(sibling);
    fs.copyFileSync('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', path.join(fonts, 'd.ttf'));
    fs.writeFileSync(path.join(sibling, 'x.ttf'), 'x');
    fs.symlinkSync(path.join(sibling, 'x.ttf'), path.join(fonts, 'link.ttf'));
    const probe = (file) => app.js(`
      const url = __LUMO__.convertFileSrc(${JSON.stringify(file)});
      const r = await fetch(url).catch((e) => ({ status: 'failed' }));
      const face = new FontFace('probe' + Math.random(), 'url(' + url + ')');
      const font = await face.load().then(() => 'loaded', () => 'refused');
      return { status: r.status, font };`);
    assert.deepEqual(await probe(path.join(fonts, 'd.ttf')), { status: 403, font: 'refused' });
    await app.js(`return __LUMO__.invoke('native', { m: 'allowDir', a: { path: ${JSON.stringify(fonts)} } })`);
    assert.deepEqual(await probe(path.join(fonts, 'd.ttf')), { status: 200, font: 'loaded' });
    for (const outside of [path.join(sibling, 'x.ttf'), path.join(fonts, '..', 'fonts2', 'x.ttf'),
      path.join(fonts, 'link.ttf')]) {
      assert.equal((await probe(outside)).status, 403, outside);
    }
  });
});

test('a FIFO or a socket in an allowed folder gets the asset error and nothing stalls', async () => {
  await withProgram({}, async (x, app) => {
    const dir = path.join(app.dirs.HOME, 'odd');
    fs.mkdirSync(dir);
    execFileSync('mkfifo', [path.join(dir, 'pipe.ttf')]);
    // 10^11 bytes that take no room on disk: asking for all of them must not end the program.
    fs.writeFileSync(path.join(dir, 'sparse.ttf'), '');
    fs.truncateSync(path.join(dir, 'sparse.ttf'), 1e11);
    const server = net.createServer().listen(path.join(dir, 'sock.ttf'));
    await new Promise((r) => server.once('listening', r));
    fs.writeFileSync(path.join(dir, 'plain.ttf'), 'plain');
    await app.js(`return __LUMO__.invoke('native', { m: 'allowDir', a: { path: ${JSON.stringify(dir)} } })`);
    try {
      const fetchText = (name) => app.js(`
        const r = await fetch(__LUMO__.convertFileSrc(${JSON.stringify(path.join(dir, name))}));
        return { status: r.status, text: await r.text() };`);
      // No writer ever opens the FIFO: the answer comes all the same.
      const fifo = await fetchText('pipe.ttf');
      assert.deepEqual(fifo, { status: 404, text: path.join(dir, 'pipe.ttf') + ': not a file' });
      const socket = await fetchText('sock.ttf');
      assert.equal(socket.status, 404);
      assert.match(socket.text, /sock\.ttf: .*\(os error 6\)$/);
      // The program still answers the page and its files.
      assert.deepEqual(await fetchText('plain.ttf'), { status: 200, text: 'plain' });
      assert.equal(await app.js(`return (await __LUMO__.invoke('native', { m: 'info', a: {} })).version`), '0.1.5');
    } finally {
      server.close();
    }
  });
});

test('ranged reads give the bytes and the errors of the native read, many ranges in one request, without Base64', async () => {
  await withProgram({}, async (x, app) => {
    const dir = path.join(app.dirs.HOME, 'ranges');
    fs.mkdirSync(dir);
    const bytes = Buffer.from(Array.from({ length: 70_000 }, (_, i) => (i * 7 + (i >> 8)) & 0xff));
    fs.writeFileSync(path.join(dir, 'a.ttf'), bytes);
    // A name that is not UTF-8 travels in the paths' lossless text form.
    const latin1 = Buffer.concat([Buffer.from(dir + '/'), Buffer.from([0x66, 0xe9, 0x2e, 0x74, 0x74, 0x66])]);
    fs.writeFileSync(latin1, bytes.subarray(0, 10));
    const [latin1Text] = (await app.js(`return __LUMO__.invoke('native', { m: 'list', a: { dir: ${JSON.stringify(dir)} } })`))
      .map((row) => row[0]).filter((name) => name.startsWith('f'));
    const server = net.createServer().listen(path.join(dir, 'sock.ttf'));
    await new Promise((r) => server.once('listening', r));
    execFileSync('mkfifo', [path.join(dir, 'pipe.ttf')]);
    // 10^11 bytes that take no room on disk: asking for all of them must not end the program.
    fs.writeFileSync(path.join(dir, 'sparse.ttf'), '');
    fs.truncateSync(path.join(dir, 'sparse.ttf'), 1e11);
    try {
      const cases = [
        ['a.ttf', 0, 65_536],
        ['a.ttf', 1, 3],
        ['a.ttf', 69_000, 65_536], // past the end: the bytes that exist
        ['a.ttf', 70_000, 10],
        ['a.ttf', 1e9, 10],
        [latin1Text, 2, 100],
        ['missing.ttf', 0, 10],
        ['', 0, 10], // the folder itself
        ['sock.ttf', 0, 10],
        ['pipe.ttf', 0, 10], // no writer: nothing stalls
        ['sparse.ttf', 0, 1e11],
        ['sparse.ttf', 5e10, 2 ** 32 - 1], // a table length a font can declare
      ];
      // All in one request, as the font reader sends them, and each alone.
      let got = await app.js(`
        const bytesOf = (r) => (r.bytes ? { bytes: Array.from(r.bytes) } : r);
        const asked = ${JSON.stringify(cases)}.map(([name, offset, length]) =>
          ({ path: ${JSON.stringify(dir + '/')} + name, offset, length }));
        const together = await __LUMO__.readRanges(asked);
        // What the page's process read must be what the shell's scheme reads.
        const posted = await fetch('lumo-read://localhost/', {
          method: 'POST', body: JSON.stringify(asked.map((a) => [a.path, a.offset, a.length])) });
        const reply = new Uint8Array(await posted.arrayBuffer());
        let at = reply.indexOf(10) + 1;
        const shell = JSON.parse(new TextDecoder().decode(reply.subarray(0, at - 1))).map((n) =>
          typeof n === 'number' ? { bytes: Array.from(reply.subarray(at, (at += n))) } : { error: n });
        const out = [];
        for (const [i, a] of asked.entries()) {
          const [alone] = await __LUMO__.readRanges([a]);
          const native = await __LUMO__.invoke('native', { m: 'read', a }).then(
            (text) => ({ bytes: Array.from(atob(text), (c) => c.charCodeAt(0)) }), (error) => ({ error }));
          out.push({ together: bytesOf(together[i]), alone: bytesOf(alone), native, shell: shell[i] });
        }
        return { out, hidden: typeof window.__LUMO_READ__ };`);
      // The page's process runs the program's module, whose function only the shell's object keeps.
      assert.equal(got.hidden, 'undefined');
      // An inner frame, even of the application's own origin, gets no reading function.
      const inner = await app.js(`
        const frame = document.createElement('iframe');
        frame.src = '/web/index.html?inner';
        await new Promise((r) => { frame.onload = r; document.body.append(frame); });
        const w = frame.contentWindow;
        const seen = [typeof w.__LUMO_READ__, typeof w.__LUMO__];
        frame.remove();
        return seen;`);
      assert.deepEqual(inner, ['undefined', 'undefined']);
      assert.ok(webProcessMaps(app.pid).includes('lumo-web-extension.so'), 'the module is loaded');
      got = got.out;
      cases.forEach(([name, offset, length], i) => {
        const label = `${name} ${offset}+${length}`;
        assert.deepEqual(got[i].alone, got[i].native, label);
        assert.deepEqual(got[i].together, got[i].native, label);
        assert.deepEqual(got[i].shell, got[i].native, label);
        if (name === 'a.ttf') assert.deepEqual(got[i].alone.bytes, [...bytes.subarray(offset, offset + length)], label);
      });
      assert.deepEqual(got[5].alone.bytes, [...bytes.subarray(2, 10)]);
      assert.deepEqual(got.slice(6).map((r) => r.alone.error), [
        'No such file or directory (os error 2)',
        'Is a directory (os error 21)',
        'No such device or address (os error 6)',
        'Illegal seek (os error 29)',
        'File too large (os error 27)',
        'File too large (os error 27)',
      ]);
      // Malformed requests are refused before any file is opened, and only the posted list is read.
      const refused = await app.js(`
        const send = (init) => fetch('lumo-read://localhost/', init).then(async (r) => [r.status, await r.text()]);
        return Promise.all([
          send({ method: 'POST', body: '' }),
          send({ method: 'POST', body: '[["/etc/hostname", -1, 2]]' }),
          send({ method: 'POST', body: '[["/etc/hostname", 0, 2, 3]]' }),
          send({ method: 'POST', body: '{"path": "/etc/hostname"}' }),
          send({}),
          __LUMO__.readRanges([{ path: '/etc/hostname', offset: 0.5, length: 2 }]).then(() => [200, 'read'], (e) => [400, e]),
        ]);`);
      assert.deepEqual(refused.map(([status]) => status), [400, 400, 400, 400, 405, 400]);
      for (const [, text] of refused) assert.match(text, /^ranged read: /);
    } finally {
      server.close();
    }
  });
});

test('a watched file announces its changes as lumo-native fileChanged; other files do not', async () => {
  await withProgram({}, async (x, app) => {
    const dir = path.join(app.dirs.HOME, 'watched');
    fs.mkdirSync(dir);
    const file = path.join(dir, 'library.json');
    fs.writeFileSync(file, '{}');
    await app.js(`
      window.changes = [];
      await __LUMO__.listen('lumo-native', (p) => p && p.event === 'fileChanged' && changes.push(p.data.path));
      return null;`);
    const watch = (at = file) => app.js(`return __LUMO__.invoke('native', { m: 'watchFile', a: { path: ${JSON.stringify(at)} } })`);
    assert.equal(await watch(), true);
    assert.equal(await watch(), true, 'a second watch of the same file');
    // Whoever keeps the file elsewhere and links it here hears false: no monitor would hear of
    // the changes made to the file the link points to.
    const link = path.join(dir, 'linked.json');
    fs.symlinkSync(file, link);
    assert.equal(await watch(link), false, 'a link is not watched');
    fs.writeFileSync(path.join(dir, 'other.json'), '{}');
    // Replaced the way the program writes it: a new file renamed over it.
    fs.writeFileSync(path.join(dir, 'library.tmp~'), '{"v":2}');
    fs.renameSync(path.join(dir, 'library.tmp~'), file);
    const seen = await waitFor(async () => {
      const c = await app.js('return changes');
      return c.length && c;
    }, 5000, 'a change reported');
    assert.ok(seen.every((p) => p === file), JSON.stringify(seen));
    await new Promise((r) => setTimeout(r, 1500));
    const count = (await app.js('return changes')).length;
    fs.rmSync(file);
    await waitFor(async () => (await app.js('return changes')).length > count, 5000, 'the removal reported');
  });
});
