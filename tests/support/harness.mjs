// Runs the real program under a private X server for tests and benchmarks.
//
//   const x = await startDisplay({ wm: true, tray: true });
//   const app = await startProgram(x);          // fresh HOME and XDG folders
//   await app.domReady;                          // the page's DOMContentLoaded
//   await app.js('return await __LUMO__.invoke("native", {m: "info", a: {}})');
//   await app.emit({ event: 'dock', data: {} }); // heard by __LUMO__.listen('lumo-native')
//   const shot = screenshot(x);                  // RGB pixels of the whole screen
//   await app.stop(); await x.stop();
//
// The program is build/bin/栖墨 unless LUMO_PROGRAM names another.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

export const programPath = () => process.env.LUMO_PROGRAM || path.join(root, 'build/bin/栖墨');

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A test's waits are written for a quiet machine; a loaded one (a parallel test run,
// builds beside it) may be several times slower, and waiting longer costs nothing
// when the condition comes true.
const PATIENCE = Number(process.env.LUMO_TEST_PATIENCE) || 4;

// Polls `probe` until it returns something truthy; fails after `ms` times the patience.
export async function waitFor(probe, ms = 10000, what = 'condition') {
  const end = Date.now() + ms * PATIENCE;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

function tempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// The locale of every program the tests start, whatever the locale of the test run: GTK writes
// window names, and the X tools read and match them, in the character set of the locale.
const LOCALE = { LC_ALL: 'C.UTF-8', LANGUAGE: '' };

// Runs an X client tool on the display; its trimmed standard output, or null when it fails.
export function x11(display, cmd, ...args) {
  const env = { ...process.env, ...LOCALE, DISPLAY: display.name };
  const r = spawnSync(cmd, args, { env, encoding: 'utf8' });
  return r.status === 0 ? r.stdout.trim() : null;
}

// Gives the keyboard to the X window `id`; keys sent before the X focus is there go elsewhere.
async function giveKeyboard(display, id, what) {
  await waitFor(() => {
    if (x11(display, 'xdotool', 'getwindowfocus') === id) return true;
    x11(display, 'xdotool', 'windowactivate', id);
    return false;
  }, 10000, `the keyboard on ${what}`);
}

// The ids of the visible top-level windows captioned exactly `title`.
const windowsNamed = (display, title) =>
  (x11(display, 'xdotool', 'search', '--onlyvisible', '--name', `^${title}$`) || '').split('\n').filter(Boolean);

// Gives the keyboard to the visible window captioned exactly `title` (a dialog of the program,
// say) and returns its id.
export async function focusWindow(display, title) {
  const id = await waitFor(() => windowsNamed(display, title)[0], 15000, `the window "${title}"`);
  await giveKeyboard(display, id, `"${title}"`);
  return id;
}

// Answers the GTK file chooser captioned `title` with `file`, as a user types it: Ctrl+L
// gives the location field (the name field of a save chooser), which takes a whole path.
// Resolves once the chooser has closed.
export async function chooseFile(display, title, file) {
  const id = await focusWindow(display, title);
  for (const key of ['ctrl+l', 'ctrl+a']) x11(display, 'xdotool', 'key', '--clearmodifiers', key);
  x11(display, 'xdotool', 'type', '--clearmodifiers', '--delay', '20', file);
  const shown = () => windowsNamed(display, title).includes(id);
  // A chooser still completing the typed path may let Return pass; it keeps the text and stays
  // open, and Return is pressed again, as a user would.
  for (let tries = 1; ; tries++) {
    x11(display, 'xdotool', 'key', '--clearmodifiers', 'Return');
    try {
      await waitFor(() => !shown(), 1500, `the window "${title}" to take ${file}`);
      return;
    } catch (e) {
      if (tries === 5) throw e;
    }
    if (!shown()) return;
    await giveKeyboard(display, id, `"${title}"`);
  }
}

// The clients of a display (window manager, tray) lead process groups of their own: xfwm4
// brings a session bus and its settings daemon, which end with it.
const groupLeaders = new WeakSet();

function kill(proc) {
  if (proc.exitCode !== null || proc.signalCode !== null) return;
  if (groupLeaders.has(proc)) {
    try {
      process.kill(-proc.pid, 'SIGKILL');
      return;
    } catch {
      // the leader is gone; its group with it
    }
  }
  proc.kill('SIGKILL');
}

// The window managers a display can run: `wm: true` is openbox. trayer is the tray under
// each of them: icewm keeps its taskbar but hosts no tray icons of its own.
export const WINDOW_MANAGERS = {
  openbox: { command: ['openbox', '--sm-disable'] },
  metacity: { command: ['metacity', '--sm-disable', '--compositor=none'] },
  // xfwm4 keeps its settings in xfconf, which it reaches over a session bus.
  xfwm4: { command: ['dbus-run-session', '--', 'xfwm4', '--compositor=off', '--sm-client-disable'] },
  icewm: { command: ['icewm'], config: { 'icewm/preferences': 'TaskBarEnableSystemTray=0\n' } },
};

// Starts an X server that names its display on fd 3 (-displayfd 3); resolves with the process
// and the display number.
async function startServer(cmd, args, env = process.env) {
  const proc = spawn(cmd, ['-displayfd', '3', ...args], { stdio: ['ignore', 'ignore', 'ignore', 'pipe'], env });
  const number = await new Promise((resolve, reject) => {
    let text = '';
    proc.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve(text.trim());
    });
    proc.on('exit', (code) => reject(new Error(`${cmd} ended with ${code}`)));
  });
  return { proc, number };
}

// A private Xvfb on a free display number, optionally with a window manager and trayer.
// With `resizable`, the display is an Xephyr in a window of a private Xvfb instead, and
// `display.resize(width, height)` changes its screen's size as a monitor change would.
export async function startDisplay({ wm = false, tray = false, size = '1280x1024', resizable = false } = {}) {
  // -r: no auto-repeat, so that a key a test presses counts once even when a loaded machine
  // delivers its release late.
  const procs = [];
  let server;
  let host;
  if (resizable) {
    host = await startServer('Xvfb', ['-screen', '0', '2560x1600x24', '-nolisten', 'tcp']);
    procs.push(host.proc);
    server = await startServer('Xephyr', ['-screen', size, '-resizeable', '-nolisten', 'tcp', '-r'],
      { ...process.env, DISPLAY: `:${host.number}` });
  } else {
    server = await startServer('Xvfb', ['-screen', '0', `${size}x24`, '-nolisten', 'tcp', '-r']);
  }
  procs.push(server.proc);
  // The window manager and the tray get folders of their own: a window manager reads its
  // settings from the user's configuration, and openbox writes its log to the user's cache.
  const display = { name: `:${server.number}`, procs, dirs: freshDirs() };
  display.stop = async () => {
    for (const p of display.procs.reverse()) kill(p);
  };
  if (host) {
    const hostDisplay = { name: `:${host.number}` };
    display.resize = async (width, height) => {
      const screen = x11(hostDisplay, 'xdotool', 'search', '--class', 'Xephyr');
      x11(hostDisplay, 'xdotool', 'windowsize', screen, String(width), String(height));
      await waitFor(() => (x11(display, 'xdpyinfo') || '').includes(`dimensions:    ${width}x${height} pixels`),
        5000, `the screen at ${width}x${height}`);
    };
  }
  try {
    if (wm) await startWindowManager(display, wm === true ? 'openbox' : wm);
    if (tray) await startTray(display);
  } catch (e) {
    await display.stop();
    throw e;
  }
  return display;
}

// The window that a window manager names in _NET_SUPPORTING_WM_CHECK while it runs, or null:
// one that has ended leaves the property behind, naming a window that is gone.
function wmCheckWindow(display) {
  const check = ((x11(display, 'xprop', '-root', '_NET_SUPPORTING_WM_CHECK') || '').match(/window id # (0x[0-9a-f]+)/) || [])[1];
  return check && x11(display, 'xwininfo', '-id', check) !== null ? check : null;
}

// Starts the window manager `wm` (a key of WINDOW_MANAGERS) on the display, with `replace`
// taking over from the one that runs there, and resolves with its process once it serves.
export async function startWindowManager(display, wm, { replace = false } = {}) {
  const { command: [cmd, ...args], config = {} } = WINDOW_MANAGERS[wm];
  for (const [file, text] of Object.entries(config)) {
    const where = path.join(display.dirs.XDG_CONFIG_HOME, file);
    fs.mkdirSync(path.dirname(where), { recursive: true });
    fs.writeFileSync(where, text);
  }
  const before = wmCheckWindow(display);
  return startClient(display, cmd, replace ? [...args, '--replace'] : args, () => {
    const check = wmCheckWindow(display);
    return check && check !== before;
  });
}

// Starts trayer, the tray that hosts the program's icon, and resolves with its process.
export const startTray = (display) => startClient(display, 'trayer', ['--edge', 'top', '--align', 'right',
  '--widthtype', 'request', '--height', '32', '--SetDockType', 'false'],
() => x11(display, 'xdotool', 'search', '--classname', 'trayer'));

// Ends a client that startWindowManager or startTray started, and everything it started.
export function stopClient(display, proc) {
  kill(proc);
  display.procs = display.procs.filter((p) => p !== proc);
}

// Starts an X client that lives as long as the display (window manager, tray) and waits until
// `ready` says it serves. One that ends before is started once more: under heavy load openbox
// now and then gives up at start; a second early end is an error, with what the client said.
async function startClient(display, cmd, args, ready, attempts = 2) {
  const env = { ...process.env, ...LOCALE, ...display.dirs, DISPLAY: display.name };
  const proc = spawn(cmd, args, { env, stdio: ['ignore', 'ignore', 'pipe'], detached: true });
  groupLeaders.add(proc);
  let said = '';
  proc.stderr.on('data', (d) => { said += d; });
  display.procs.push(proc);
  try {
    await waitFor(() => {
      if (proc.exitCode !== null || proc.signalCode !== null) {
        throw new Error(`${cmd} ended (${proc.exitCode ?? proc.signalCode}) before it served the display: ${said.trim()}`);
      }
      return ready();
    }, 10000, cmd);
    return proc;
  } catch (e) {
    if (attempts <= 1 || !/before it served/.test(e.message)) throw e;
    return startClient(display, cmd, args, ready, attempts - 1);
  }
}

// Fresh HOME, XDG folders and TMPDIR for one program, or shared with another run.
export function freshDirs() {
  const base = tempDir('lumo-test-');
  const dirs = {
    HOME: path.join(base, 'home'),
    XDG_CONFIG_HOME: path.join(base, 'config'),
    XDG_DATA_HOME: path.join(base, 'data'),
    XDG_CACHE_HOME: path.join(base, 'cache'),
    XDG_RUNTIME_DIR: path.join(base, 'run'),
    TMPDIR: path.join(base, 'tmp'),
  };
  for (const d of Object.values(dirs)) fs.mkdirSync(d, { recursive: true, mode: 0o700 });
  return dirs;
}

// Starts the program. With `control` (the default) the test switch is on: the
// program connects to a socket of ours, reports DOMContentLoaded and runs script
// in its page on request. A program it starts in turn (a restart after an update)
// inherits the switch: its connection takes over `js` and `emit`, and `pageLoads`
// counts the pages that reported DOMContentLoaded.
export async function startProgram(display, { dirs = freshDirs(), env = {}, control = true } = {}) {
  const app = { dirs, stderr: '', pageLoads: 0 };
  let server;
  let conn;
  const pending = new Map();
  let nextId = 1;
  let domReady;
  app.domReady = new Promise((resolve) => (domReady = resolve));
  const childEnv = { ...process.env, ...LOCALE, ...dirs, DISPLAY: display ? display.name : '', ...env };
  if (!display) delete childEnv.DISPLAY;
  delete childEnv.LUMO_TEST_CONTROL;
  if (control) {
    const sock = path.join(tempDir('lumo-ctl-'), 'control.sock');
    server = net.createServer((c) => {
      conn = c;
      const failPending = (error) => {
        for (const settle of pending.values()) settle({ ok: false, error });
        pending.clear();
      };
      // Requests still open when the program goes away fail instead of hanging.
      c.on('close', () => failPending('the program closed its test connection'));
      // Whole characters, however the lines are cut into chunks.
      c.setEncoding('utf8');
      let buf = '';
      c.on('data', (d) => {
        buf += d;
        for (let i; (i = buf.indexOf('\n')) >= 0;) {
          const line = buf.slice(0, i);
          buf = buf.slice(i + 1);
          let msg;
          try {
            msg = JSON.parse(line);
          } catch {
            // A line we cannot read names no request: every open one fails with it, rather
            // than this process, which would leave Xvfb and the program running.
            failPending(`unreadable reply from the program: ${line}`);
            continue;
          }
          if (msg.event === 'dom-content-loaded') {
            app.pageLoads += 1;
            domReady(msg);
          }
          else if (pending.has(msg.id)) {
            pending.get(msg.id)(msg);
            pending.delete(msg.id);
          }
        }
      });
    });
    await new Promise((r) => server.listen(sock, r));
    // Open until `stop`, for a program started in turn; it alone keeps no test alive.
    server.unref();
    childEnv.LUMO_TEST_CONTROL = sock;
  }
  const started = process.hrtime.bigint();
  const proc = spawn(programPath(), [], { env: childEnv, stdio: ['ignore', 'ignore', 'pipe'] });
  app.proc = proc;
  app.pid = proc.pid;
  app.started = started;
  proc.stderr.on('data', (d) => (app.stderr += d));
  app.exited = new Promise((resolve) =>
    proc.on('exit', (code, signal) => {
      resolve({ code, signal, ms: Number(process.hrtime.bigint() - started) / 1e6 });
    }));

  const request = (body) => {
    if (!conn) return Promise.reject(new Error('the program has not connected'));
    const id = nextId++;
    return new Promise((resolve) => {
      pending.set(id, resolve);
      conn.write(JSON.stringify({ id, ...body }) + '\n');
    });
  };
  // Runs an async function body in the page; resolves with its JSON result and
  // rejects with the page's error.
  app.js = async (body) => {
    const reply = await request({ js: body });
    if (!reply.ok) throw new Error(reply.error);
    return reply.value;
  };
  // Emits `lumo-native` with this payload through the shell's event channel.
  app.emit = (payload) => request({ emit: { event: 'lumo-native', payload } });
  // The program's top-level X windows (the window "main" and the tray icon's).
  app.windows = () => (x11(display, 'xdotool', 'search', '--pid', String(proc.pid)) || '')
    .split('\n').filter(Boolean);
  // The window "main": the program's one normal top-level window.
  app.mainWindow = () => waitFor(() => app.windows().find((id) =>
    (x11(display, 'xprop', '-id', id, '_NET_WM_WINDOW_TYPE') || '').includes('_NET_WM_WINDOW_TYPE_NORMAL')),
  10000, 'the window main');
  // The tray icon's window (GtkStatusIcon names its class after the icon id "main").
  app.trayIcon = () => waitFor(() => app.windows().find((id) =>
    /"main", "main"/.test(x11(display, 'xprop', '-id', id, 'WM_CLASS') || '') &&
    windowGeometry(display, id).viewable), 10000, 'the tray icon');
  app.stop = async () => {
    kill(proc);
    await app.exited;
    if (server) server.close();
  };
  return app;
}

// The processes the program started: its page's and its network process among them.
export function webProcessPids(pid) {
  return spawnSync('pgrep', ['-P', String(pid)], { encoding: 'utf8' }).stdout.split('\n').filter(Boolean).map(Number);
}

// The memory maps of the program's web processes, joined.
export function webProcessMaps(pid) {
  return webProcessPids(pid).map((c) => {
    try {
      return fs.readFileSync(`/proc/${c}/maps`, 'utf8');
    } catch {
      return '';
    }
  }).join('');
}

// Whether the window is mapped (shown) and its geometry in root coordinates.
export function windowGeometry(display, id) {
  const info = x11(display, 'xwininfo', '-id', id) || '';
  const num = (re) => Number((info.match(re) || [0, 0])[1]);
  return {
    x: num(/Absolute upper-left X:\s+(-?\d+)/),
    y: num(/Absolute upper-left Y:\s+(-?\d+)/),
    width: num(/Width:\s+(\d+)/),
    height: num(/Height:\s+(\d+)/),
    viewable: /Map State:\s+IsViewable/.test(info),
  };
}

// Records the window's maps and unmaps as they happen, however briefly they last: `changes()`
// lists them ("map", "unmap"); `stop()` ends the recording.
export async function watchMapping(display, id) {
  const xev = spawn('xev', ['-id', id, '-event', 'structure', '-event', 'property'], {
    env: { ...process.env, ...LOCALE, DISPLAY: display.name }, stdio: ['ignore', 'pipe', 'ignore'],
  });
  let text = '';
  xev.stdout.on('data', (d) => { text += d; });
  // xev says nothing until an event comes: it listens once it reports a mark of ours.
  await waitFor(() => {
    x11(display, 'xprop', '-id', id, '-f', '_LUMO_TEST_MARK', '8s', '-set', '_LUMO_TEST_MARK', 'x');
    return text.includes('_LUMO_TEST_MARK');
  }, 5000, 'xev listening');
  return {
    changes: () => Array.from(text.matchAll(/^(MapNotify|UnmapNotify) event/gm), (m) => (m[1] === 'MapNotify' ? 'map' : 'unmap')),
    stop: () => kill(xev),
  };
}

// The whole screen as RGB pixels: { width, height, at(x, y) → [r, g, b] }.
export function screenshot(display, savePath) {
  const r = spawnSync('import', ['-window', 'root', '-depth', '8', 'ppm:-'], {
    env: { ...process.env, DISPLAY: display.name }, maxBuffer: 64 << 20,
  });
  if (r.status !== 0) throw new Error(`import failed: ${r.stderr}`);
  if (savePath) fs.writeFileSync(savePath, r.stdout);
  const buf = r.stdout;
  // P6 header: magic, width, height, maxval, each ended by whitespace.
  const fields = [];
  let i = 0;
  while (fields.length < 4) {
    while (/\s/.test(String.fromCharCode(buf[i]))) i++;
    let s = '';
    while (!/\s/.test(String.fromCharCode(buf[i]))) s += String.fromCharCode(buf[i++]);
    fields.push(s);
  }
  i++;
  const [, width, height, maxval] = fields.map(Number);
  if (maxval !== 255) throw new Error(`unexpected PPM depth ${maxval}`);
  const pixels = buf.subarray(i);
  return {
    width, height,
    at: (x, y) => Array.from(pixels.subarray((y * width + x) * 3, (y * width + x) * 3 + 3)),
  };
}

// Saves the screen's rectangle `geo` (the top `height` pixels of it, or all) as the PNG `name`
// in $LUMO_SHOTS, else beside the program's temporary files, for a person to look at; gives its path.
export function saveShot(display, app, name, geo, height) {
  const ppm = path.join(app.dirs.TMPDIR, name + '.ppm');
  screenshot(display, ppm);
  const png = path.join(process.env.LUMO_SHOTS || app.dirs.TMPDIR, name + '.png');
  spawnSync('convert', [ppm, '-crop', `${geo.width}x${height || geo.height}+${geo.x}+${geo.y}`, '+repage', png]);
  return png;
}

// Runs `body(display, app)` with a fresh display and program whose page is ready,
// and tears both down afterwards.
export async function withProgram(displayOptions, body, programOptions = {}) {
  const x = await startDisplay(displayOptions);
  const app = await startProgram(x, programOptions);
  try {
    await Promise.race([app.domReady, app.exited.then(() => {
      throw new Error(`the program ended before its page was ready: ${app.stderr}`);
    })]);
    await body(x, app);
  } finally {
    await app.stop();
    await x.stop();
  }
}
