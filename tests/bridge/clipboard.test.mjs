// `copy` puts its text on the X clipboard, where another program reads it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';

import { startDisplay, waitFor, x11 } from '../support/harness.mjs';

// Sends one request line to a fresh bridge and resolves with its reply.
function ask(display, request) {
  const bridge = spawn(process.env.LUMO_BRIDGE, [], {
    env: { ...process.env, DISPLAY: display.name, WAYLAND_DISPLAY: '' },
    stdio: ['pipe', 'pipe', 'ignore'],
  });
  let out = '';
  bridge.stdout.on('data', (d) => (out += d));
  bridge.stdin.end(JSON.stringify(request) + '\n');
  return new Promise((resolve) => bridge.on('exit', () => resolve(JSON.parse(out))));
}

test('copy puts the text on the clipboard', async (t) => {
  const x = await startDisplay();
  t.after(() => x.stop());
  for (const text of ['思源黑体 Bold', 'line one\nline two']) {
    const started = Date.now();
    const reply = await ask(x, { a: { text }, id: 7, m: 'copy' });
    assert.deepEqual(reply, { data: null, id: 7, ok: true });
    assert.ok(Date.now() - started < 4000, 'copy returns once the clipboard holds the text');
    const pasted = await waitFor(() => x11(x, 'xclip', '-o', '-selection', 'clipboard'), 5000, 'paste');
    assert.equal(pasted, text.trim());
  }
});
