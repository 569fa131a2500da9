// Photoshop: the selected text layers. Photoshop runs every script in a fresh
// engine, so the try-out is kept in the environment variable LUMO_PS_TRIAL as
// "<lost>|<document id>:<step>:<base>|…": per document it reached, the ID of the
// history state that its latest step made there and of the state that step was
// made from (both empty while no step of it is on the text); <lost> is 1 once a
// step stayed that the try-out can no longer take back.
var LMH = (function () {
  var TRIAL = 'LUMO_PS_TRIAL';
  var REDO = '历史记录里还有可以重做的步骤，试字会把它们清掉：先回到最新的一步，再试字。';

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

  function readInteger(ref, key) {
    return executeActionGet(ref).getInteger(cid(key));
  }

  // The active history state of the active document: its ID, its place in the
  // history (from 1) and the number of states.
  function activeState() {
    function read(key) {
      var ref = new ActionReference();
      ref.putProperty(cid('Prpr'), cid(key));
      ref.putEnumerated(cid('HstS'), cid('Ordn'), cid('Trgt'));
      return readInteger(ref, key);
    }
    return { id: String(read('Idnt')), index: read('ItmI'), count: read('Cnt ') };
  }

  // The ID of the history state at a place (from 1).
  function stateIdAt(index) {
    var ref = new ActionReference();
    ref.putProperty(cid('Prpr'), cid('Idnt'));
    ref.putIndex(cid('HstS'), index);
    return String(readInteger(ref, 'Idnt'));
  }

  // Whether the active state is the latest and was made right after the state with this ID.
  function latestAfter(active, id) {
    return active.index === active.count && active.index > 1 && stateIdAt(active.index - 1) === id;
  }

  function historyCommand(event, ref) {
    var desc = new ActionDescriptor();
    desc.putReference(cid('null'), ref);
    executeAction(cid(event), desc, DialogModes.NO);
  }

  function selectState(id) {
    var ref = new ActionReference();
    ref.putIdentifier(cid('HstS'), Number(id));
    historyCommand('slct', ref);
  }

  // Deletes the active state, as the History panel does: the one before it becomes active.
  function deleteActiveState() {
    var ref = new ActionReference();
    ref.putProperty(cid('HstS'), cid('CrnH'));
    historyCommand('Dlt ', ref);
  }

  // The open document with this ID; null once it was closed (IDs are not used again).
  function openDocument(id) {
    for (var i = 0; i < app.documents.length; i++) {
      if (String(app.documents[i].id) === id) return app.documents[i];
    }
    return null;
  }

  function bringToFront(doc) {
    return LMJ.attempt(function () {
      if (app.activeDocument.id !== doc.id) app.activeDocument = doc;
    });
  }

  function trialState() {
    var parts = ($.getenv(TRIAL) || '').split('|');
    if (parts[0] !== '0' && parts[0] !== '1') return null;
    var state = { lost: parts[0] === '1', docs: {} };
    for (var i = 1; i < parts.length; i++) {
      var entry = parts[i].split(':');
      state.docs['d' + entry[0]] = { doc: entry[0], step: entry[1] || '', base: entry[2] || '' };
    }
    return state;
  }

  function saveTrialState(state) {
    var parts = [state.lost ? '1' : '0'];
    for (var key in state.docs) {
      if (state.docs.hasOwnProperty(key)) {
        var entry = state.docs[key];
        parts.push(entry.doc + ':' + entry.step + ':' + entry.base);
      }
    }
    $.setenv(TRIAL, parts.join('|'));
  }

  function entryOf(state, doc) {
    var key = 'd' + doc.id;
    if (!state.docs.hasOwnProperty(key)) state.docs[key] = { doc: String(doc.id), step: '', base: '' };
    return state.docs[key];
  }

  // How the try-out's latest step in the active document comes off the text, decided
  // before anything changes, by the IDs: "delete" it while it is the active and latest
  // state, made right after its base; "undone" when the user has stepped back over it
  // to its base and nothing else follows; "off" when it is gone; "stays" when the user
  // has worked on after it. Null when states that the user can redo follow the active
  // one: a new state would clear them.
  function takeOffPlan(entry) {
    var active = activeState();
    var latest = active.index === active.count;
    if (entry.step) {
      if (active.id === entry.step && latest) return latestAfter(active, entry.base) ? 'delete' : 'stays';
      if (active.id === entry.base && active.index === active.count - 1 && stateIdAt(active.count) === entry.step) return 'undone';
      if (active.id === entry.base && latest) return 'off';
    }
    if (!latest) return null;
    return entry.step ? 'stays' : 'off';
  }

  // Carries out a plan; true when no step of the try-out is on the text any more.
  function takeOff(entry, plan) {
    if (plan === 'stays' || plan === null) return false;
    var off = LMJ.attempt(function () {
      if (plan === 'undone') selectState(entry.step);
      if (plan !== 'off') deleteActiveState();
    });
    if (off) {
      entry.step = '';
      entry.base = '';
    }
    return off;
  }

  // Runs the change as one history state. When it fails midway, the state it left is
  // deleted, so that the text is as it was and nothing half-changed stays.
  function change(doc, label, name) {
    var before = activeState();
    $.global.__lumoPs = name;
    try {
      doc.suspendHistory(label, 'LMH.__set()');
    } catch (e) {
      if (latestAfter(activeState(), before.id)) deleteActiveState();
      throw e;
    }
    var made = activeState();
    return made.id !== before.id ? { step: made.id, base: before.id } : null;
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
      if (!trial) {
        change(doc, '砚川：应用字体', name);
        return { count: ids.length, unit: '个文字图层' };
      }
      var state = trialState();
      if (state === null) throw new Error(LMJ.NO_TRIAL);
      // In another document the try-out goes on there; each document holds at most
      // one state of it, the latest step, which the next step replaces.
      var entry = entryOf(state, doc);
      var plan = takeOffPlan(entry);
      if (plan === null) throw new Error(REDO);
      if (!takeOff(entry, plan)) state.lost = true;
      saveTrialState(state);
      var made = change(doc, '砚川：试字', name);
      if (made) {
        entry.step = made.step;
        entry.base = made.base;
        saveTrialState(state);
      }
      return { count: ids.length, unit: '个文字图层' };
    },

    __set: function () {
      setFont($.global.__lumoPs);
    },

    trialStart: function () {
      var ids = textIds();
      if (!ids.length) throw new Error('先在图层面板选中要试字的文字图层。');
      var active = activeState();
      if (active.index !== active.count) throw new Error(REDO);
      saveTrialState({ lost: false, docs: {} });
      return ids.length;
    },

    // True when nothing of the try-out stays on the text: its step was taken off in each
    // document it reached, or it left none; LMJ.CLOSED when that holds for the open
    // documents, but one with a step in it was closed since. Photoshop works on the
    // history of the document in front only: each is brought to the front for it, and
    // the one in front before comes back.
    trialEnd: function (keep) {
      var state = trialState();
      $.setenv(TRIAL, '');
      if (keep || !state) return true;
      var clean = !state.lost;
      var closed = false;
      var front = app.documents.length ? app.activeDocument : null;
      for (var key in state.docs) {
        if (!state.docs.hasOwnProperty(key) || !state.docs[key].step) continue;
        var entry = state.docs[key];
        var doc = openDocument(entry.doc);
        if (doc === null) closed = true;
        else if (!bringToFront(doc) || !takeOff(entry, takeOffPlan(entry))) clean = false;
      }
      if (front !== null && !bringToFront(front)) clean = false;
      return clean && closed ? LMJ.CLOSED : clean;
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
