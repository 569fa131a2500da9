// Shared part of every design-program script (ExtendScript, ES3): a JSON writer
// and the reply envelope. ExtendScript has no JSON object of its own.
var LMJ = (function () {
  function hex4(code) {
    var h = code.toString(16);
    while (h.length < 4) h = '0' + h;
    return h;
  }

  function quote(text) {
    var out = '"';
    for (var i = 0; i < text.length; i++) {
      var ch = text.charAt(i);
      var code = text.charCodeAt(i);
      if (ch === '"') out += '\\"';
      else if (ch === '\\') out += '\\\\';
      else if (ch === '\n') out += '\\n';
      else if (ch === '\r') out += '\\r';
      else if (ch === '\t') out += '\\t';
      else if (code < 32 || code === 0x2028 || code === 0x2029) out += '\\u' + hex4(code);
      else out += ch;
    }
    return out + '"';
  }

  function json(value) {
    if (value === null || value === undefined) return 'null';
    var type = typeof value;
    if (type === 'string') return quote(value);
    if (type === 'number') return isFinite(value) ? String(value) : 'null';
    if (type === 'boolean') return value ? 'true' : 'false';
    var parts = [];
    if (value instanceof Array) {
      for (var i = 0; i < value.length; i++) parts.push(json(value[i]));
      return '[' + parts.join(',') + ']';
    }
    for (var key in value) {
      if (value.hasOwnProperty(key)) parts.push(quote(key) + ':' + json(value[key]));
    }
    return '{' + parts.join(',') + '}';
  }

  function errorText(error) {
    if (error !== null && error !== undefined && error.message) return String(error.message);
    return String(error);
  }

  function run(operation, args) {
    try {
      return '{"ok":true,"data":' + json(operation.apply(null, args || [])) + '}';
    } catch (error) {
      return '{"ok":false,"error":' + quote(errorText(error)) + '}';
    }
  }

  // A hint names the family and style of the scanned face, in English and in Chinese,
  // so that a font whose PostScript name the program changed can still be found.
  function hasHint(hint) {
    return !!(hint && (hint.family || hint.familyZh));
  }

  function fitsHint(hint, family, style) {
    return (
      (family === hint.family || family === hint.familyZh) &&
      (style === hint.style || style === hint.styleZh)
    );
  }

  // Runs a command of the program whose error is not the operation's (an undo, a redo);
  // true when it ran.
  function attempt(command) {
    try {
      command();
      return true;
    } catch (e) {
      return false;
    }
  }

  // Names in the order first met, each once.
  function nameList() {
    var seen = {};
    var list = [];
    return {
      list: list,
      add: function (name) {
        if (seen.hasOwnProperty('k' + name)) return;
        seen['k' + name] = true;
        list.push(name);
      }
    };
  }

  return {
    // A try-out step that reaches a program in which no try-out was started.
    NO_TRIAL: '没有正在进行的试字，请重新点「试字」。',
    // The answer of an end that took the try-out back in every open document it reached,
    // but not in one the user closed meanwhile: whether it was saved with a tried font
    // is not known.
    CLOSED: 'closed',
    json: json,
    quote: quote,
    errorText: errorText,
    run: run,
    hasHint: hasHint,
    fitsHint: fitsHint,
    attempt: attempt,
    nameList: nameList
  };
})();
