// Photoshop: the selected text layers. Photoshop runs every script in a fresh
// engine, so the try-out is kept in the environment variable LUMO_PS_TRIAL as
// "<document id>|<step>|<base>|<lost>": the ID of the history state that the
// try-out's latest step made and of the state it was made from (both empty while
// its steps made none), and 1 once a step stayed that the try-out can no longer
// take back.
var LMH = (function () {
  var TRIAL = 'LUMO_PS_TRIAL';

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

  // The active history state of the active document: its ID, its place in the
  // history (from 1) and the number of states.
  function activeState() {
    function read(key) {
      var ref = new ActionReference();
      ref.putProperty(cid('Prpr'), cid(key));
      ref.putEnumerated(cid('HstS'), cid('Ordn'), cid('Trgt'));
      return executeActionGet(ref).getInteger(cid(key));
    }
    return { id: read('Idnt'), index: read('ItmI'), count: read('Cnt ') };
  }

  function trialState() {
    var parts = ($.getenv(TRIAL) || '').split('|');
    if (parts.length !== 4) return null;
    return { doc: parts[0], step: parts[1], base: parts[2], lost: parts[3] === '1' };
  }

  function saveTrialState(state) {
    $.setenv(TRIAL, [state.doc, state.step, state.base, state.lost ? '1' : '0'].join('|'));
  }

  function isTrialDocument(state, doc) {
    return state !== null && String(doc.id) === state.doc;
  }

  // Takes the try-out's latest step off the text, and tells whether it is off: it is
  // while the state it was made from is the active one; otherwise it is stepped back
  // over, by the IDs, only while it is both the active and the latest state. After
  // the user has worked on after it, stepping back would take that work.
  function takeOff(state) {
    try {
      var active = activeState();
      if (String(active.id) === state.base) return true;
      if (String(active.id) !== state.step || active.index !== active.count) return false;
      var ref = new ActionReference();
      ref.putIdentifier(cid('HstS'), Number(state.base));
      var desc = new ActionDescriptor();
      desc.putReference(cid('null'), ref);
      executeAction(cid('slct'), desc, DialogModes.NO);
      return true;
    } catch (e) {
      return false;
    }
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
      var state = trial ? trialState() : null;
      var inTrial = isTrialDocument(state, doc);
      if (state !== null && !inTrial) {
        // A step in another document stays there: the try-out cannot take it back.
        state.lost = true;
        saveTrialState(state);
      }
      if (inTrial && state.step && !takeOff(state)) {
        // Each try-out step replaces the one before instead of piling up history.
        state.lost = true;
        saveTrialState(state);
      }
      var before = inTrial ? activeState().id : null;
      $.global.__lumoPs = name;
      doc.suspendHistory(trial ? '砚川：试字' : '砚川：应用字体', 'LMH.__set()');
      if (inTrial) {
        // A step that changed nothing may have made no state: then the previous one,
        // if the user makes it active again, is still the step to take off.
        var after = activeState().id;
        if (after !== before) {
          state.step = String(after);
          state.base = String(before);
          saveTrialState(state);
        }
      }
      return { count: ids.length, unit: '个文字图层' };
    },

    __set: function () {
      setFont($.global.__lumoPs);
    },

    trialStart: function () {
      var ids = textIds();
      if (!ids.length) throw new Error('先在图层面板选中要试字的文字图层。');
      saveTrialState({ doc: String(app.activeDocument.id), step: '', base: '', lost: false });
      return ids.length;
    },

    // True when nothing of the try-out stays on the text: its last step was stepped
    // back over, or it left none.
    trialEnd: function (keep) {
      var state = trialState();
      $.setenv(TRIAL, '');
      if (keep || !state) return true;
      if (!app.documents.length || !isTrialDocument(state, app.activeDocument)) return !state.step && !state.lost;
      if (state.step && !takeOff(state)) return false;
      return !state.lost;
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
