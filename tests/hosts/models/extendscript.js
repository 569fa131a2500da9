// What every modelled Adobe program shares: the ExtendScript `$` object with its
// environment variables, and a script context in which the real texts run.
'use strict';
const vm = require('node:vm');

// ExtendScript implements ECMAScript 3: everything a later edition added is taken
// out of the context, so that a script calling it fails as it would in the program.
const LATER = {
  global: ['JSON', 'Map', 'Set', 'WeakMap', 'WeakSet', 'WeakRef', 'FinalizationRegistry', 'Promise',
    'Symbol', 'Proxy', 'Reflect', 'ArrayBuffer', 'SharedArrayBuffer', 'DataView', 'Atomics', 'BigInt',
    'Int8Array', 'Uint8Array', 'Uint8ClampedArray', 'Int16Array', 'Uint16Array', 'Int32Array',
    'Uint32Array', 'Float32Array', 'Float64Array', 'BigInt64Array', 'BigUint64Array', 'Intl',
    'AggregateError', 'globalThis', 'queueMicrotask', 'structuredClone', 'Iterator'],
  Object: ['keys', 'create', 'defineProperty', 'defineProperties', 'getPrototypeOf', 'setPrototypeOf',
    'getOwnPropertyNames', 'getOwnPropertyDescriptor', 'getOwnPropertyDescriptors',
    'getOwnPropertySymbols', 'freeze', 'isFrozen', 'seal', 'isSealed', 'preventExtensions',
    'isExtensible', 'assign', 'entries', 'values', 'fromEntries', 'is', 'hasOwn', 'groupBy'],
  'Object.prototype': ['__defineGetter__', '__defineSetter__', '__lookupGetter__', '__lookupSetter__'],
  Array: ['isArray', 'from', 'of', 'fromAsync'],
  'Array.prototype': ['indexOf', 'lastIndexOf', 'forEach', 'map', 'filter', 'some', 'every', 'reduce',
    'reduceRight', 'find', 'findIndex', 'findLast', 'findLastIndex', 'includes', 'fill', 'copyWithin',
    'entries', 'keys', 'values', 'flat', 'flatMap', 'at', 'toReversed', 'toSorted', 'toSpliced', 'with'],
  String: ['fromCodePoint', 'raw'],
  'String.prototype': ['trim', 'trimStart', 'trimEnd', 'trimLeft', 'trimRight', 'includes', 'startsWith',
    'endsWith', 'repeat', 'padStart', 'padEnd', 'codePointAt', 'normalize', 'at', 'replaceAll',
    'matchAll', 'isWellFormed', 'toWellFormed'],
  Number: ['isNaN', 'isFinite', 'isInteger', 'isSafeInteger', 'parseFloat', 'parseInt', 'EPSILON',
    'MAX_SAFE_INTEGER', 'MIN_SAFE_INTEGER'],
  Math: ['sign', 'trunc', 'cbrt', 'expm1', 'log1p', 'log10', 'log2', 'hypot', 'fround', 'imul', 'clz32',
    'sinh', 'cosh', 'tanh', 'asinh', 'acosh', 'atanh'],
  Date: ['now'],
  'Date.prototype': ['toISOString', 'toJSON'],
  'Function.prototype': ['bind'],
};

const STRIP = `(function (later) {
  var global = this;
  for (var where in later) {
    var owner = where === 'global' ? global : eval(where);
    for (var i = 0; i < later[where].length; i++) delete owner[later[where][i]];
  }
}).call(this, ${JSON.stringify(LATER)});`;

// A fresh context holding the given globals and only the built-ins of ES3.
function es3Context(globals = {}) {
  const context = vm.createContext({});
  vm.runInContext(STRIP, context);
  for (const [name, value] of Object.entries(globals)) context[name] = value;
  return context;
}

class ScriptEngine {
  constructor(globals, { persistent }) {
    this.globals = globals;
    this.persistent = persistent;
    this.env = {};
    this.context = null;
    // What a script did that the real program would have stopped on (a dialog
    // waiting for the user, a malformed request); the run fails with it.
    this.faults = [];
  }

  // Photoshop and InDesign start a fresh engine for every script; Illustrator keeps one.
  freshContext() {
    const env = this.env;
    const context = es3Context({
      ...this.globals,
      $: {
        getenv: (name) => (Object.prototype.hasOwnProperty.call(env, name) ? env[name] : null),
        setenv: (name, value) => {
          env[name] = String(value);
        },
      },
    });
    context.$.global = context;
    this.realmArray = vm.runInContext('Array', context);
    return context;
  }

  // An array of the script's own realm: `instanceof Array` holds inside it and it
  // has only the methods of ES3.
  list(values) {
    if (!this.context) this.context = this.freshContext();
    const list = new this.realmArray();
    for (const value of values) list.push(value);
    return list;
  }

  fault(text) {
    this.faults.push(text);
  }

  run(text) {
    if (!this.persistent || !this.context) this.context = this.freshContext();
    this.faults = [];
    try {
      return vm.runInContext(text, this.context);
    } finally {
      // The next script of a program without a lasting engine starts afresh.
      if (!this.persistent) this.context = null;
      if (this.faults.length) throw new Error(`the script stopped the program: ${this.faults.join('; ')}`);
    }
  }

  // Runs more script text inside the script that is running (suspendHistory, doScript).
  runNested(text) {
    return vm.runInContext(text, this.context);
  }
}

module.exports = { ScriptEngine, es3Context };
