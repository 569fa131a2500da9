// A stand-in for the bridge process: speaks its JSON lines on standard input and
// output, announces a Photoshop in use, and runs the script texts of `jsx` in the
// modelled Photoshop. The test steers it through files in LUMO_ROAD_DIR:
// control.json (read before each request and watched) and state.json (written after each).
// Methods it does not serve go to the real bridge named by LUMO_ROAD_REAL_BRIDGE.
'use strict';
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const readline = require('node:readline');
const { Photoshop } = require('../../hosts/models/photoshop.js');

const dir = process.env.LUMO_ROAD_DIR;
const BASE = { postScriptName: 'RoadBase-Regular', family: 'Road Base', style: 'Regular' };
let target = {
  kind: 'ps',
  name: 'Photoshop',
  path: '/opt/Adobe Photoshop',
  bundle: 'com.adobe.Photoshop',
  pid: process.pid,
};

const model = new Photoshop({ fonts: [BASE] });
const doc = model.openDocument();
const title = doc.addLayer({ name: 'title', text: true, fonts: [BASE.postScriptName, BASE.postScriptName] });
doc.addLayer({ name: 'photo' });
doc.selected = [title.id];
const seen = [];

function control() {
  try {
    return JSON.parse(fs.readFileSync(path.join(dir, 'control.json'), 'utf8'));
  } catch {
    return {};
  }
}

function writeState() {
  const state = {
    layers: doc.allLayers().map((l) => ({ name: l.name, fonts: l.fonts })),
    history: doc.history.map((h) => h.name),
    requests: seen,
  };
  const file = path.join(dir, 'state.json');
  fs.writeFileSync(file + '.tmp', JSON.stringify(state));
  fs.renameSync(file + '.tmp', file);
}

// The fonts fontconfig shows this user, as Photoshop would list them after a restart.
function fontconfigFonts() {
  const r = spawnSync('fc-list', [':', 'postscriptname', 'family', 'style', '--format',
    '%{postscriptname}\t%{family[0]}\t%{style[0]}\n'], { encoding: 'utf8', maxBuffer: 1 << 26 });
  return r.stdout.split('\n').filter(Boolean).map((line) => {
    const [postScriptName, family, style] = line.split('\t');
    return { postScriptName, family, style };
  });
}

let real = null;
const waiting = new Map();

// Hands the request to the real bridge; its events pass through unchanged.
function forward(id, m, a) {
  if (!process.env.LUMO_ROAD_REAL_BRIDGE) {
    return Promise.resolve({ ok: false, error: `the test bridge does not serve ${m}` });
  }
  if (!real) {
    real = spawn(process.env.LUMO_ROAD_REAL_BRIDGE, [], { stdio: ['pipe', 'pipe', 'inherit'] });
    readline.createInterface({ input: real.stdout }).on('line', (line) => {
      const value = JSON.parse(line);
      if (value.event) return out(value);
      const settle = waiting.get(value.id);
      waiting.delete(value.id);
      if (settle) settle(value);
    });
  }
  return new Promise((resolve) => {
    waiting.set(id, ({ id: _, ...reply }) => resolve(reply));
    real.stdin.write(JSON.stringify({ id, m, a }) + '\n');
  });
}

function serve(m, a, steer) {
  if (m === 'target') return { ok: true, data: { current: target } };
  if (m === 'perm') return { ok: true, data: { ax: false, state: steer.noperm ? 'denied' : 'ok' } };
  if (m === 'jsx') {
    if (steer.noperm) return { ok: false, error: 'NOPERM:Photoshop' };
    return { ok: true, data: { text: model.run(a.codes.ps), kind: 'ps' } };
  }
  return null;
}

const out = (value) => process.stdout.write(JSON.stringify(value) + '\n');
out({ event: 'target', data: target });
writeState();

// A new process of the design program (control.json's `target.pid`) is announced at once.
fs.watchFile(path.join(dir, 'control.json'), { interval: 100 }, () => {
  const next = control().target;
  if (!next || next.pid === target.pid) return;
  target = { ...target, ...next };
  out({ event: 'target', data: target });
});

// Like the real bridge, it ends when the program's end closes its standard input.
const input = readline.createInterface({ input: process.stdin });
input.on('close', () => {
  fs.unwatchFile(path.join(dir, 'control.json'));
  if (real) real.stdin.end();
});
input.on('line', async (line) => {
  const { id, m, a } = JSON.parse(line);
  const steer = control();
  if (Array.isArray(steer.fonts)) model.fonts = [BASE, ...steer.fonts];
  else if (steer.fontconfig && m === 'jsx') model.fonts = [BASE, ...fontconfigFonts()];
  seen.push(m);
  let reply;
  try {
    reply = serve(m, a, steer) || (await forward(id, m, a));
  } catch (e) {
    reply = { ok: false, error: String(e && e.message) };
  }
  writeState();
  out({ id, ...reply });
});
