// Bundles the font core modules into lm-core.js: a table of module bodies keyed by
// file name and a loader that runs each body once, on first use.
import fs from 'node:fs';
import path from 'node:path';

export const CORE_MODULES = ['fontscan.js', 'classify.js', 'families.js', 'scanner.js'];

export function joinCore(dir) {
  const bodies = CORE_MODULES.map((name) => {
    const source = fs.readFileSync(path.join(dir, name), 'utf8');
    return `${JSON.stringify(name)}: function (module, exports, require) {\n${source}\n}`;
  });
  return `(function () {
var bodies = {
${bodies.join(',\n')}
};
var done = {};
var own = Object.prototype.hasOwnProperty;
function require(name) {
  name = String(name).replace(/^\\.\\//, '');
  if (own.call(done, name)) return done[name].exports;
  if (!own.call(bodies, name)) throw new Error('no module ' + name);
  var module = { exports: {} };
  done[name] = module;
  bodies[name](module, module.exports, require);
  return module.exports;
}
globalThis.LMCore = { scanner: require('scanner.js'), families: require('families.js') };
})();
`;
}
