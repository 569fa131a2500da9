// Assembles the design-program script texts exactly as the host layer sends
// them: shared part, the program's part, and one call line.
'use strict';
const path = require('node:path');
const { readHostScripts } = require('../../tools/join-host.cjs');

const LMS = readHostScripts(path.join(__dirname, '../../client/hosts'));

function es3(value) {
  return JSON.stringify(value).replace(/\u2028/g, '\\u2028').replace(/\u2029/g, '\\u2029');
}

function scriptText(kind, operation, args = []) {
  return `${LMS.common}\n${LMS[kind]}\nLMJ.run(LMH.${operation},${es3(args)})`;
}

// Runs one operation in a modelled program and reads its reply envelope.
function call(program, kind, operation, args) {
  const text = program.run(scriptText(kind, operation, args));
  return JSON.parse(text);
}

module.exports = { LMS, es3, scriptText, call };
