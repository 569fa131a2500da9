// What every modelled Adobe program shares: the ExtendScript `$` object with its
// environment variables, and a script context in which the real texts run.
'use strict';
const vm = require('node:vm');

class ScriptEngine {
  constructor(globals, { persistent }) {
    this.globals = globals;
    this.persistent = persistent;
    this.env = {};
    this.context = null;
  }

  // Photoshop and InDesign start a fresh engine for every script; Illustrator keeps one.
  freshContext() {
    const env = this.env;
    const context = vm.createContext({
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

  // An array of the script's own realm, so that `instanceof Array` holds inside it.
  list(values) {
    if (!this.context) this.context = this.freshContext();
    return this.realmArray.from(values);
  }

  run(text) {
    if (!this.persistent || !this.context) this.context = this.freshContext();
    const result = vm.runInContext(text, this.context);
    // The next script of a program without a lasting engine starts afresh.
    if (!this.persistent) this.context = null;
    return result;
  }

  // Runs more script text inside the script that is running (suspendHistory, doScript).
  runNested(text) {
    return vm.runInContext(text, this.context);
  }
}

module.exports = { ScriptEngine };
