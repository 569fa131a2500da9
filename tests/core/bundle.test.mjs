// lm-core.js as the page loads it: one script that sets the global LMCore.
import test from 'node:test';
import assert from 'node:assert/strict';
import vm from 'node:vm';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { joinCore } from '../../tools/join-core.mjs';

const require = createRequire(import.meta.url);
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const F = require('../fonts/sfnt.js');
const { memoryIo } = require('../fonts/io.js');

test('the bundle sets LMCore with the scanner and the family builder, each module run once', async () => {
  const source = joinCore(path.join(root, 'core'));
  const context = vm.createContext({});
  vm.runInContext(source, context);
  const { LMCore } = context;
  assert.deepEqual(Object.keys(LMCore), ['scanner', 'families']);
  assert.deepEqual(Object.keys(LMCore.scanner), Object.keys(require('../../core/scanner.js')));
  assert.deepEqual(Object.keys(LMCore.families), Object.keys(require('../../core/families.js')));
  // Nothing but LMCore leaks into the page's global scope.
  assert.equal(typeof context.require, 'undefined');

  const io = memoryIo({ '/f/a.ttf': { bytes: F.font({ ps: 'A-Regular', family: '楷体' , text: '的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可也你' }), mtime: 1 } });
  const r = await LMCore.scanner.scan(io, ['/f'], null);
  const hostFonts = [...r.scanned.values()].map((s) => ({ ps: s.ps, family: s.family, style: s.style }));
  const [fam] = LMCore.families.buildFamilies(hostFonts, r.scanned);
  assert.equal(fam.id, '楷体');
  assert.equal(fam.st, 'kai');
});

test('the loader resolves "./" names and refuses names outside its table', () => {
  const source = joinCore(path.join(root, 'core')).replace(
    'globalThis.LMCore = {',
    'globalThis.probe = [require("./classify.js") === require("classify.js"), (function () { try { require("constructor"); return "found"; } catch (e) { return e.message; } })()];\nglobalThis.LMCore = {',
  );
  const context = vm.createContext({});
  vm.runInContext(source, context);
  assert.deepEqual([...context.probe], [true, 'no module constructor']);
});
