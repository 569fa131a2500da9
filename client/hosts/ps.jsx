// Photoshop: the selected text layers. Photoshop runs every script in a fresh
// engine, so the try-out is kept in the environment variable LUMO_PS_TRIAL as
// "<document id>|on" (started) or "<document id>|applied" (a try-out step is the
// document's latest history state).
var LMH = (function () {
  var TRIAL = 'LUMO_PS_TRIAL';
  var TRIAL_STEP = '砚川：试字';

  function cid(id) {
    return charIDToTypeID(id);
  }

  function sid(id) {
    return stringIDToTypeID(id);
  }

  function activeDocument() {
    if (!app.documents.length) throw new Error('没有打开的文档。');
    return app.activeDocument;
  }

  function resolve(ps, hint) {
    try {
      app.fonts.getByName(ps);
      return ps;
    } catch (e) {}
    if (!LMJ.hasHint(hint)) return null;
    for (var i = 0; i < app.fonts.length; i++) {
      var font = app.fonts[i];
      if (LMJ.fitsHint(hint, font.family, font.style)) return font.postScriptName;
    }
    return null;
  }

  function isTextLayer(id) {
    try {
      var ref = new ActionReference();
      ref.putProperty(cid('Prpr'), sid('layerKind'));
      ref.putIdentifier(cid('Lyr '), id);
      return executeActionGet(ref).getInteger(sid('layerKind')) === 3;
    } catch (e) {
      return false;
    }
  }

  function textIds() {
    activeDocument();
    var ref = new ActionReference();
    ref.putProperty(cid('Prpr'), sid('targetLayersIDs'));
    ref.putEnumerated(cid('Dcmn'), cid('Ordn'), cid('Trgt'));
    var desc = executeActionGet(ref);
    var ids = [];
    if (!desc.hasKey(sid('targetLayersIDs'))) return ids;
    var list = desc.getList(sid('targetLayersIDs'));
    for (var i = 0; i < list.count; i++) {
      var id = list.getReference(i).getIdentifier();
      if (isTextLayer(id)) ids.push(id);
    }
    return ids;
  }

  function contains(list, value) {
    for (var i = 0; i < list.length; i++) if (list[i] === value) return true;
    return false;
  }

  function setEachLayer(layers, ids, ps) {
    for (var i = 0; i < layers.length; i++) {
      var layer = layers[i];
      if (layer.typename === 'LayerSet') setEachLayer(layer.layers, ids, ps);
      else if (contains(ids, layer.id) && layer.kind === LayerKind.TEXT) layer.textItem.font = ps;
    }
  }

  // One command changes every selected text layer; when Photoshop refuses it,
  // the layers are changed one by one.
  function setFont(ps) {
    try {
      var ref = new ActionReference();
      ref.putProperty(cid('Prpr'), sid('textStyle'));
      ref.putEnumerated(sid('textLayer'), cid('Ordn'), cid('Trgt'));
      var style = new ActionDescriptor();
      style.putString(sid('fontPostScriptName'), ps);
      var desc = new ActionDescriptor();
      desc.putReference(cid('null'), ref);
      desc.putObject(cid('T   '), sid('textStyle'), style);
      executeAction(cid('setd'), desc, DialogModes.NO);
    } catch (e) {
      setEachLayer(app.activeDocument.layers, textIds(), ps);
    }
  }

  function trialState() {
    var text = $.getenv(TRIAL) || '';
    var bar = text.indexOf('|');
    if (bar < 0) return null;
    return { doc: text.substring(0, bar), applied: text.substring(bar + 1) === 'applied' };
  }

  function isTrialDocument(state, doc) {
    return state !== null && String(doc.id) === state.doc;
  }

  // Steps back over the try-out step when it is still the active and latest state.
  // Once the history is full every new state drops the oldest, so the start of the
  // try-out is found from the step, never by its position from the first state.
  function undoTrialStep(doc) {
    var states = doc.historyStates;
    var count = states.length;
    if (count < 2) return;
    var last = states[count - 1];
    if (last != doc.activeHistoryState || last.name !== TRIAL_STEP) return;
    doc.activeHistoryState = states[count - 2];
  }

  return {
    has: function (ps, hint) {
      return resolve(ps, hint) !== null;
    },

    apply: function (ps, trial, hint) {
      var name = resolve(ps, hint);
      if (name === null) throw new Error('Photoshop 里还没有这个字体（' + ps + '）。');
      var ids = textIds();
      if (!ids.length) throw new Error('先在图层面板选中要改的文字图层。');
      var doc = app.activeDocument;
      var state = trialState();
      var inTrial = trial && isTrialDocument(state, doc);
      // Each try-out step replaces the one before instead of piling up history.
      if (inTrial && state.applied) undoTrialStep(doc);
      $.global.__lumoPs = name;
      doc.suspendHistory(trial ? TRIAL_STEP : '砚川：应用字体', 'LMH.__set()');
      if (inTrial) $.setenv(TRIAL, state.doc + '|applied');
      return { count: ids.length, unit: '个文字图层' };
    },

    __set: function () {
      setFont($.global.__lumoPs);
    },

    trialStart: function () {
      var ids = textIds();
      if (!ids.length) throw new Error('先在图层面板选中要试字的文字图层。');
      $.setenv(TRIAL, app.activeDocument.id + '|on');
      return ids.length;
    },

    trialEnd: function (keep) {
      var state = trialState();
      $.setenv(TRIAL, '');
      if (keep || !state || !state.applied || !app.documents.length) return true;
      if (isTrialDocument(state, app.activeDocument)) undoTrialStep(app.activeDocument);
      return true;
    },

    docFonts: function () {
      if (!app.documents.length) return [];
      var ref = new ActionReference();
      ref.putProperty(cid('Prpr'), cid('NmbL'));
      ref.putEnumerated(cid('Dcmn'), cid('Ordn'), cid('Trgt'));
      var count = executeActionGet(ref).getInteger(cid('NmbL'));
      var names = LMJ.nameList();
      for (var i = 0; i <= count && i < 3000; i++) {
        var layer;
        try {
          var layerRef = new ActionReference();
          layerRef.putIndex(cid('Lyr '), i);
          layer = executeActionGet(layerRef);
        } catch (e) {
          continue;
        }
        if (!layer.hasKey(sid('textKey'))) continue;
        var ranges = layer.getObjectValue(sid('textKey')).getList(sid('textStyleRange'));
        for (var j = 0; j < ranges.count; j++) {
          try {
            var style = ranges.getObjectValue(j).getObjectValue(sid('textStyle'));
            names.add(style.getString(sid('fontPostScriptName')));
          } catch (e) {}
        }
      }
      return names.list;
    }
  };
})();
