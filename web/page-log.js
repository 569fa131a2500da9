// Page log: keeps the last 400 console lines and writes them to <tmp>lumo-client/web.log.
(function () {
  var shell = window.__LUMO__;
  if (!shell || typeof shell.invoke !== 'function') return;
  var lines = [];
  var timer = 0;
  var con = window.console;
  var two = function (n) { return (n < 10 ? '0' : '') + n; };
  function text(v) {
    if (typeof v === 'string') return v;
    if (v && v.stack) return String(v.stack);
    try { return JSON.stringify(v); } catch (e) { return String(v); }
  }
  function flush() {
    timer = 0;
    var body = lines.join('\n');
    // A failing write must not log, or every failure would schedule another write.
    shell.invoke('native', { m: 'info', a: {} }).then(function (info) {
      return shell.invoke('native', {
        m: 'writeText', a: { path: String(info.tmp) + 'lumo-client/web.log', text: body } });
    }).catch(function () {});
  }
  function record(kind, args) {
    var d = new Date();
    var parts = [];
    for (var i = 0; i < args.length; i++) parts.push(text(args[i]));
    lines.push(two(d.getUTCHours()) + ':' + two(d.getUTCMinutes()) + ':' + two(d.getUTCSeconds()) +
      ' ' + kind + ' ' + parts.join(' '));
    if (lines.length > 400) lines.splice(0, lines.length - 400);
    clearTimeout(timer);
    timer = setTimeout(flush, 300);
  }
  ['log', 'warn', 'error'].forEach(function (kind) {
    var own = con[kind];
    con[kind] = function () {
      record(kind, arguments);
      return own.apply(con, arguments);
    };
  });
  window.addEventListener('error', function (e) {
    record('ERR', [String(e.message) + ' @' + (e.filename || '') + ':' + e.lineno]);
  });
  window.addEventListener('unhandledrejection', function (e) { record('REJ', [e.reason]); });
  record('log', ['页面载入']);
})();
