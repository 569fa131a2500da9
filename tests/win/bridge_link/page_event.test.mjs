// An event line that a bridge writes reaches the page as `lumo-native`, through
// the real program with a bridge of our own lying beside it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { programPath, startDisplay, startProgram } from '../../support/harness.mjs';

test('bridge events reach the page unchanged', async (t) => {
  // The program looks for its bridge beside its own executable, so both go to one folder.
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'lumo-bridge-event-'));
  t.after(() => fs.rmSync(folder, { recursive: true, force: true }));
  const program = path.join(folder, path.basename(programPath()));
  fs.copyFileSync(programPath(), program);
  fs.copyFileSync(process.env.LUMO_FAKE_BRIDGE, path.join(folder, 'LuMoBridge'));
  fs.chmodSync(program, 0o755);
  fs.chmodSync(path.join(folder, 'LuMoBridge'), 0o755);
  process.env.LUMO_PROGRAM = program;

  const x = await startDisplay();
  t.after(() => x.stop());
  const app = await startProgram(x);
  t.after(() => app.stop());
  await app.domReady;

  const events = [
    { data: { kind: 'ps', name: 'Photoshop', pid: 4242 }, event: 'probe' },
    { data: '带 id 的事件', event: 'probe', id: 1, ok: true },
  ];
  const out = events.map((e) => JSON.stringify(e)).join('\r\n') +
    '\n{"data":"replied","id":{id},"ok":true}\n';
  const result = await app.js(`
    const heard = [];
    await __LUMO__.listen('lumo-native', (payload) => {
      if (payload && payload.event === 'probe') heard.push(payload);
    });
    const reply = await __LUMO__.invoke('native', { m: 'raw', a: { out: ${JSON.stringify(out)} } });
    for (let i = 0; i < 100 && heard.length < 2; i++) await new Promise((r) => setTimeout(r, 50));
    return { reply, heard };
  `);
  assert.equal(result.reply, 'replied');
  assert.deepEqual(result.heard, events);
});
