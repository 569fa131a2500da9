// Runs the panel page in headless Chromium with a fake host in place of web/bridge.js.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { freshDirs } from '../support/harness.mjs';
import { joinApp } from '../../tools/web-app.mjs';

const root = path.join(path.dirname(fileURLToPath(import.meta.url)), '../..');
const ORIGIN = 'http://panel.test';

export const CHROMIUM_ARGS = ['--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run'];

// Chromium gets a home and XDG folders of its own: it would read the user's fontconfig and
// write its crash reports into the user's configuration.
export function launch() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS, env: { ...process.env, ...freshDirs() },
  });
}

// The fake host: records every call, answers from window.__answers (a value, or a function of the
// payload), holds the methods listed in window.__hold until the test releases them, and delivers
// replies and events after the producing call has returned, as the real host does.
function fakeHost() {
  window.__calls = [];
  window.__held = [];
  window.__answers = window.__answers || {};
  window.__hold = window.__hold || {};
  const handlers = new Map();
  const later = (fn) => setTimeout(fn, 0);
  const answer = (method, payload) => {
    const a = window.__answers[method];
    if (a === undefined) return method === 'init' ? window.__init : true;
    return typeof a === 'function' ? a(payload) : a;
  };
  window.Host = {
    ready: Promise.resolve('native'),
    call(method, payload) {
      const copy = JSON.parse(JSON.stringify(payload === undefined ? {} : payload));
      window.__calls.push({ method, payload: copy });
      return new Promise((resolve, reject) => {
        const settle = () => {
          try {
            const v = answer(method, copy);
            if (v instanceof Error) reject(v);
            else resolve(v);
          } catch (e) {
            reject(e);
          }
        };
        if (window.__hold[method]) window.__held.push({ method, settle });
        else later(settle);
      });
    },
    on(name, fn) {
      if (!handlers.has(name)) handlers.set(name, []);
      handlers.get(name).push(fn);
    },
    log() {},
  };
  window.__emit = (name, data) => later(() => (handlers.get(name) || []).forEach((fn) => fn(data)));
  // Releases the held call at that place (the oldest by default).
  window.__release = (at = 0) => {
    const [h] = window.__held.splice(at, 1);
    if (h) later(h.settle);
    return !!h;
  };
}

// Opens the panel with the given init reply; setup runs in the page before any of its scripts.
export async function openPanel(browser, { init, setup, viewport } = {}) {
  const context = await browser.newContext({ viewport: viewport || { width: 400, height: 780 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  const app = joinApp(root);
  await page.route(ORIGIN + '/**', (route) => {
    const rel = new URL(route.request().url()).pathname;
    if (rel === '/web/app.js') return route.fulfill({ contentType: 'text/javascript', body: app });
    if (rel === '/web/bridge.js') {
      return route.fulfill({ contentType: 'text/javascript', body: '(' + fakeHost.toString() + ')();' });
    }
    const file = path.join(root, rel);
    if (!rel.startsWith('/web/') || !fs.existsSync(file)) return route.fulfill({ status: 404, body: '' });
    const type = rel.endsWith('.css') ? 'text/css' : 'text/html';
    return route.fulfill({ contentType: type + '; charset=utf-8', body: fs.readFileSync(file) });
  });
  await page.addInitScript(({ init, setup }) => {
    window.__init = init;
    if (setup) (0, eval)('(' + setup + ')()');
  }, { init, setup: setup ? setup.toString() : null });
  await page.goto(ORIGIN + '/web/index.html');
  return { page, context, errors };
}

export const initReply = (fams, library = null, theme = 2) => ({ host: '测试宿主', version: '0.1.5', theme, fams, library });
