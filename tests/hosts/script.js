// Assembles the design-program script texts exactly as the host layer sends
// them: shared part, the program's part, and one call line.
'use strict';
const fs = require('node:fs');
const path = require('node:path');

const dir = path.join(__dirname, '../../client/hosts');
const LMS = Object.fromEntries(
  ['common', 'ps', 'id', 'ai'].map((name) => [
    name,
    fs.readFileSync(path.join(dir, `${name}.jsx`), 'utf8'),
  ]),
);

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
