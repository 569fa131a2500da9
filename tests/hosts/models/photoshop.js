// A modelled Photoshop: documents with text and image layers, layer selection,
// a history of at most N states (linear, or with "Allow Non-Linear History" on),
// fonts, and an Action Manager with Photoshop's own ids that answers well-formed
// requests and refuses the others as Photoshop does.
'use strict';
const { ScriptEngine } = require('./extendscript.js');

const TEXT_KIND = 3;
const PIXEL_KIND = 1;
const GENERAL_ERROR =
  'General Photoshop error occurred. This functionality may not be available in this version of Photoshop.';

// Ids that have both a four-character and a string form; the number is that of the
// four characters, and both forms map to it.
const PAIRED = [
  ['Dcmn', 'document'], ['Ordn', 'ordinal'], ['Trgt', 'targetEnum'], ['Lyr ', 'layer'],
  ['null', 'null'], ['T   ', 'to'], ['setd', 'set'], ['Prpr', 'property'], ['NmbL', 'numberOfLayers'],
  ['TxLr', 'textLayer'], ['TxtS', 'textStyle'], ['Txt ', 'textKey'], ['Txtt', 'textStyleRange'],
  ['Nm  ', 'name'], ['LyrI', 'layerID'], ['DocI', 'documentID'], ['FntN', 'fontName'],
  ['FntS', 'fontStyleName'], ['HstS', 'historyState'], ['Idnt', 'ID'], ['ItmI', 'itemIndex'],
  ['Cnt ', 'count'], ['Auto', 'auto'], ['HstB', 'historyBrushSource'], ['CrnH', 'currentHistoryState'],
  ['slct', 'select'], ['Dlt ', 'delete'], ['Prvs', 'previous'], ['Nxt ', 'next'], ['Frst', 'first'], ['Lst ', 'last'],
];

// Photoshop's type ids: four characters read as a big-endian number; string ids
// without a four-character form get numbers of their own for the session.
class TypeIds {
  constructor() {
    this.byString = new Map();
    this.stringOf = new Map();
    this.next = 3000;
    for (const [char, string] of PAIRED) {
      const id = TypeIds.charNumber(char);
      this.byString.set(string, id);
      this.stringOf.set(id, string);
    }
  }

  static charNumber(char) {
    if (typeof char !== 'string' || char.length !== 4) throw new Error(`Illegal argument - argument 1`);
    let id = 0;
    for (let i = 0; i < 4; i++) id = id * 256 + (char.charCodeAt(i) & 0xff);
    return id;
  }

  charID(char) {
    return TypeIds.charNumber(char);
  }

  stringID(string) {
    if (!this.byString.has(string)) {
      this.byString.set(string, this.next);
      this.stringOf.set(this.next, string);
      this.next++;
    }
    return this.byString.get(string);
  }

  toString(id) {
    return this.stringOf.get(id) || '';
  }

  toChar(id) {
    if (id < 0x20000000) return '';
    let text = '';
    for (let i = 3; i >= 0; i--) text += String.fromCharCode(Math.floor(id / 256 ** i) % 256);
    return text;
  }
}

const LOCKED = 'Could not complete your request because the layer is locked.';

class Layer {
  constructor(doc, { name, text, fonts = [], set = null, locked = false }) {
    this.doc = doc;
    this.id = doc.nextLayerId++;
    this.name = name;
    this.isText = !!text;
    this.fonts = fonts.slice(); // one font per style range
    this.layers = set; // children when this is a layer set
    this.allLocked = locked; // a locked layer's text cannot be changed
  }

  get typename() {
    return this.layers ? 'LayerSet' : 'ArtLayer';
  }

  get kind() {
    return this.isText ? 'LayerKind.TEXT' : 'LayerKind.NORMAL';
  }

  get textItem() {
    if (!this.isText) throw new Error('The layer is not a text layer.');
    const layer = this;
    return {
      get font() {
        return layer.fonts[0];
      },
      set font(ps) {
        layer.doc.ps.requireFont(ps);
        if (layer.allLocked) throw new Error(LOCKED);
        layer.doc.scriptChange('Edit Type Layer', () => {
          layer.fonts = layer.fonts.map(() => ps);
        });
      },
    };
  }
}

// The scripting DOM shows a history state's name, never its ID: the ID is reached only
// through the Action Manager. What a state was made from is the model's own record,
// for tests to follow what a document shows back to the states it came from.
const stateIds = new WeakMap();
const stateParents = new WeakMap();

class HistoryState {
  constructor(name, fonts, id) {
    this.name = name;
    this.snapshot = false;
    this.typename = 'HistoryState';
    Object.defineProperty(this, 'fonts', { value: fonts });
    stateIds.set(this, id);
  }
}

class Doc {
  constructor(ps, id) {
    this.ps = ps;
    this.id = id;
    this.name = `Untitled-${id}`;
    this.nextLayerId = 1;
    // Each document numbers its history states itself, so an ID alone does not tell
    // documents apart.
    this.nextStateId = 1;
    this.layers = [];
    this.selected = [];
    this.history = [this.newState('Open', new Map())];
    this.activeIndex = 0;
    this.suspended = 0; // depth of suspendHistory calls running
  }

  newState(name, fonts) {
    return new HistoryState(name, fonts, this.nextStateId++);
  }

  // Adds a layer at the top level, or inside a layer set, as part of the opened file.
  addLayer(spec, parent = null) {
    const layer = new Layer(this, spec);
    (parent ? parent.layers : this.layers).push(layer);
    this.history[0] = new HistoryState(this.history[0].name, this.snapshot(), stateIds.get(this.history[0]));
    return layer;
  }

  allLayers(list = this.layers, out = []) {
    for (const layer of list) {
      if (layer.layers) this.allLayers(layer.layers, out);
      else out.push(layer);
    }
    return out;
  }

  layerById(id) {
    return this.allLayers().find((layer) => layer.id === id);
  }

  snapshot() {
    return new Map(this.allLayers().map((layer) => [layer.id, layer.fonts.slice()]));
  }

  differs(fonts) {
    return this.allLayers().some((layer) => String(fonts.get(layer.id)) !== String(layer.fonts));
  }

  restore(fonts) {
    for (const layer of this.allLayers()) layer.fonts = (fonts.get(layer.id) || layer.fonts).slice();
  }

  // A change of the user's own: one history state with its name.
  edit(name, change) {
    change(this);
    this.record(name);
  }

  // A change made by a script: its own history state, unless a suspendHistory around
  // it gathers everything into one. A change that leaves the layers as they were
  // records a state only where this Photoshop does so.
  scriptChange(name, change) {
    const before = this.snapshot();
    change();
    if (!this.suspended && (this.differs(before) || this.ps.unchangedStepRecordsState)) this.record(name);
  }

  // A new state follows the active one. With linear history the states after it go;
  // with non-linear history they stay and the new one is added at the end. Beyond the
  // limit the oldest go, as in Photoshop.
  record(name) {
    const parent = this.history[this.activeIndex];
    if (!this.ps.nonLinearHistory) this.history = this.history.slice(0, this.activeIndex + 1);
    const state = this.newState(name, this.snapshot());
    stateParents.set(state, parent);
    this.history.push(state);
    while (this.history.length > this.ps.historyLimit) this.history.shift();
    this.activeIndex = this.history.length - 1;
  }

  get historyStates() {
    const states = this.history.slice();
    const collection = { length: states.length, typename: 'HistoryStates' };
    states.forEach((state, i) => {
      collection[i] = state;
    });
    collection.getByName = (name) => {
      const state = states.find((s) => s.name === name);
      if (!state) throw new Error('No such element');
      return state;
    };
    return collection;
  }

  get activeHistoryState() {
    return this.history[this.activeIndex];
  }

  set activeHistoryState(state) {
    const index = this.history.indexOf(state);
    if (index < 0) throw new Error('No such element');
    this.select(index);
  }

  // Making a state active shows the document as it was then; no state is added or removed.
  select(index) {
    this.activeIndex = index;
    this.restore(this.history[index].fonts);
  }

  // A state deleted in the History panel: with linear history the states after it go
  // too. When the active state goes, the state before the deleted one becomes active.
  deleteState(index) {
    if (index < 1) throw new Error('The first state cannot be deleted.');
    const active = this.history[this.activeIndex];
    this.history.splice(index, this.ps.nonLinearHistory ? 1 : this.history.length - index);
    const kept = this.history.indexOf(active);
    this.select(kept >= 0 ? kept : index - 1);
  }

  // The state and every state it was made from, back to the opened file.
  lineage(state) {
    const chain = [];
    for (let s = state; s; s = stateParents.get(s)) chain.push(s);
    return chain;
  }

  stateId(index) {
    return stateIds.get(this.history[index]);
  }

  // Everything the script does inside becomes one history state with this name; a
  // script that changed nothing leaves no state unless this Photoshop records one anyway.
  // A script that throws midway keeps what it changed, as that one state: Photoshop
  // never leaves a change without a state to step back over (the reference does not
  // say whether it rolls back instead; a script that copes with this copes with both).
  suspendHistory(name, code) {
    if (typeof name !== 'string' || typeof code !== 'string') throw new Error('Illegal argument');
    const before = this.snapshot();
    this.suspended++;
    try {
      this.ps.engine.runNested(code);
    } catch (error) {
      if (this.differs(before)) this.record(name);
      throw error;
    } finally {
      this.suspended--;
    }
    if (this.differs(before) || this.ps.unchangedStepRecordsState) this.record(name);
  }
}

class ActionReference {
  constructor() {
    this.parts = [];
  }
  put(form, cls, extra) {
    if (typeof cls !== 'number') throw new Error('Illegal argument - argument 1');
    this.parts.push({ form, cls, ...extra });
  }
  putProperty(cls, key) {
    this.put('property', cls, { key });
  }
  putEnumerated(cls, type, value) {
    this.put('enumerated', cls, { type, value });
  }
  putIdentifier(cls, id) {
    this.put('identifier', cls, { id });
  }
  putIndex(cls, index) {
    this.put('index', cls, { index });
  }
  putName(cls, name) {
    this.put('name', cls, { name: String(name) });
  }
  first(form) {
    const part = this.parts[0];
    if (!part || part.form !== form) throw new Error(GENERAL_ERROR);
    return part;
  }
  getForm() {
    return this.parts[0].form;
  }
  getDesiredClass() {
    return this.parts[0].cls;
  }
  getIdentifier() {
    return this.first('identifier').id;
  }
  getIndex() {
    return this.first('index').index;
  }
  getName() {
    return this.first('name').name;
  }
  getProperty() {
    return this.first('property').key;
  }
}

// A list keeps each item with its type, as a descriptor does.
class ActionList {
  constructor(items = []) {
    this.items = items;
  }
  get count() {
    return this.items.length;
  }
  typed(i, type) {
    const entry = this.items[i];
    if (!entry || entry.type !== type) throw new Error(GENERAL_ERROR);
    return entry.value;
  }
  getReference(i) {
    return this.typed(i, 'reference');
  }
  getObjectValue(i) {
    return this.typed(i, 'object').desc;
  }
  putReference(ref) {
    this.items.push({ type: 'reference', value: ref });
  }
  putObject(cls, desc) {
    this.items.push({ type: 'object', value: { cls, desc } });
  }
}

// A descriptor keeps each value with its type, as Photoshop's does.
class ActionDescriptor {
  constructor() {
    this.values = new Map();
  }
  get count() {
    return this.values.size;
  }
  hasKey(key) {
    return this.values.has(key);
  }
  typed(key, type) {
    const entry = this.values.get(key);
    if (!entry || entry.type !== type) throw new Error(GENERAL_ERROR);
    return entry.value;
  }
  getInteger(key) {
    return this.typed(key, 'integer');
  }
  getBoolean(key) {
    return this.typed(key, 'boolean');
  }
  getString(key) {
    return this.typed(key, 'string');
  }
  getList(key) {
    return this.typed(key, 'list');
  }
  getReference(key) {
    return this.typed(key, 'reference');
  }
  getObjectValue(key) {
    return this.typed(key, 'object').desc;
  }
  getObjectType(key) {
    return this.typed(key, 'object').cls;
  }
  putInteger(key, value) {
    this.values.set(key, { type: 'integer', value: Math.trunc(value) });
  }
  putString(key, value) {
    this.values.set(key, { type: 'string', value: String(value) });
  }
  putBoolean(key, value) {
    this.values.set(key, { type: 'boolean', value: !!value });
  }
  putList(key, list) {
    if (!(list instanceof ActionList)) throw new Error('Illegal argument - argument 2');
    this.values.set(key, { type: 'list', value: list });
  }
  putReference(key, ref) {
    if (!(ref instanceof ActionReference)) throw new Error('Illegal argument - argument 2');
    this.values.set(key, { type: 'reference', value: ref });
  }
  putObject(key, cls, desc) {
    if (!(desc instanceof ActionDescriptor)) throw new Error('Illegal argument - argument 3');
    this.values.set(key, { type: 'object', value: { cls, desc } });
  }
}

const DIALOG_MODES = { ALL: 'DialogModes.ALL', ERROR: 'DialogModes.ERROR', NO: 'DialogModes.NO' };

class Photoshop {
  // nonLinearHistory: the History Options' "Allow Non-Linear History";
  // unchangedStepRecordsState: whether a command or a suspendHistory that leaves the
  // layers as they were still adds a history state (Photoshop's reference does not say).
  constructor({ fonts, historyLimit = 50, nonLinearHistory = false, unchangedStepRecordsState = false }) {
    this.fonts = fonts; // [{postScriptName, family, style}]
    this.historyLimit = historyLimit;
    this.nonLinearHistory = nonLinearHistory;
    this.unchangedStepRecordsState = unchangedStepRecordsState;
    this.documents = [];
    this.nextDocumentId = 100;
    this.active = null;
    this.setdFails = false; // Photoshop refusing the one-command font change
    this.actions = []; // commands carried out: {event, layers, font}
    this.indexReads = 0;
    this.ids = new TypeIds();
    this.engine = new ScriptEngine(this.globals(), { persistent: false });
  }

  openDocument() {
    // Document IDs are not used again within a session.
    const doc = new Doc(this, this.nextDocumentId++);
    this.documents.push(doc);
    this.active = doc;
    return doc;
  }

  // Its history goes with it; the document in front is the one opened last.
  closeDocument(doc = this.active) {
    this.documents = this.documents.filter((d) => d !== doc);
    if (this.active === doc) this.active = this.documents[this.documents.length - 1] || null;
  }

  requireFont(ps) {
    if (!this.fonts.some((f) => f.postScriptName === ps)) throw new Error(`unknown font ${ps}`);
  }

  run(text) {
    return this.engine.run(text);
  }

  get env() {
    return this.engine.env;
  }

  c(char) {
    return this.ids.charID(char);
  }

  s(string) {
    return this.ids.stringID(string);
  }

  globals() {
    const ps = this;
    const fonts = {
      getByName(name) {
        const font = ps.fonts.find((f) => f.postScriptName === name);
        if (!font) throw new Error('No such element');
        return font;
      },
    };
    const fontList = new Proxy(fonts, {
      get(target, key) {
        if (key === 'length') return ps.fonts.length;
        if (typeof key === 'string' && /^\d+$/.test(key)) return ps.fonts[Number(key)];
        return target[key];
      },
    });
    const app = {
      fonts: fontList,
      displayDialogs: DIALOG_MODES.ERROR,
      get documents() {
        const list = { length: ps.documents.length };
        ps.documents.forEach((doc, i) => {
          list[i] = doc;
        });
        return list;
      },
      get activeDocument() {
        if (!ps.active) throw new Error('No such element');
        return ps.active;
      },
      // Brings an open document to the front; its history is untouched.
      set activeDocument(doc) {
        if (!ps.documents.includes(doc)) throw new Error('No such element');
        ps.active = doc;
      },
      charIDToTypeID: (id) => ps.ids.charID(id),
      stringIDToTypeID: (id) => ps.ids.stringID(id),
      typeIDToStringID: (id) => ps.ids.toString(id),
      typeIDToCharID: (id) => ps.ids.toChar(id),
    };
    return {
      app,
      charIDToTypeID: app.charIDToTypeID,
      stringIDToTypeID: app.stringIDToTypeID,
      typeIDToStringID: app.typeIDToStringID,
      typeIDToCharID: app.typeIDToCharID,
      ActionReference,
      ActionDescriptor,
      ActionList,
      DialogModes: DIALOG_MODES,
      LayerKind: { TEXT: 'LayerKind.TEXT', NORMAL: 'LayerKind.NORMAL' },
      executeActionGet: (ref) => ps.actionGet(ref),
      executeAction: (event, desc, mode) => ps.action(event, desc, mode === undefined ? app.displayDialogs : mode),
    };
  }

  // A request Photoshop cannot make sense of: it fails, and it is the script's fault.
  malformed(what) {
    this.engine.fault(what);
    return new Error(GENERAL_ERROR);
  }

  // The object a reference names, read from its outermost part inwards.
  resolve(ref) {
    if (!(ref instanceof ActionReference) || !ref.parts.length) throw this.malformed('an empty reference');
    const parts = ref.parts.slice();
    let property = parts[0].form === 'property' ? parts.shift() : null;
    let history = null;
    // The current history state, in the form Photoshop itself records for it.
    const current = property && property.cls === this.c('HstS') && property.key === this.c('CrnH');
    if (current) property = null;
    if (property && property.cls !== this.c('Prpr')) throw this.malformed('a property not of class "Prpr"');
    let doc = null;
    let layer = null;
    for (const part of parts.reverse()) {
      if (part.cls === this.c('Dcmn') && !doc && !layer && history === null) doc = this.document(part);
      else if ((part.cls === this.c('Lyr ') || part.cls === this.c('TxLr')) && !layer && history === null) {
        layer = this.layer(doc || this.currentDocument(), part);
      } else if (part.cls === this.c('HstS') && !layer && history === null) {
        history = this.historyIndex(doc || this.currentDocument(), part);
      } else {
        throw this.malformed(`a reference to class "${this.ids.toChar(part.cls) || this.ids.toString(part.cls)}" here`);
      }
    }
    doc = doc || this.currentDocument();
    if (current) {
      if (layer || history !== null) throw this.malformed('the current history state of something other than a document');
      history = doc.activeIndex;
    }
    return { doc, layers: layer, history, property: property && property.key };
  }

  // The index in the document's history of the state a part names: the active one
  // ("Trgt"), one relative to it or at an end, or one by ID, position (from 1) or name.
  historyIndex(doc, part) {
    let index;
    if (part.form === 'enumerated') {
      if (part.type !== this.c('Ordn')) throw this.malformed('a history state enumeration other than "Ordn"');
      const at = {
        [this.c('Trgt')]: doc.activeIndex,
        [this.c('Prvs')]: doc.activeIndex - 1,
        [this.c('Nxt ')]: doc.activeIndex + 1,
        [this.c('Frst')]: 0,
        [this.c('Lst ')]: doc.history.length - 1,
      };
      if (!(part.value in at)) throw this.malformed('a history state ordinal it does not know');
      index = at[part.value];
    } else if (part.form === 'identifier') {
      index = doc.history.findIndex((_, i) => doc.stateId(i) === part.id);
    } else if (part.form === 'index') {
      index = part.index - 1;
    } else if (part.form === 'name') {
      index = doc.history.findIndex((state) => state.name === part.name);
    } else {
      throw this.malformed(`a history state by ${part.form}`);
    }
    if (!(index >= 0 && index < doc.history.length)) throw new Error(GENERAL_ERROR);
    return index;
  }

  currentDocument() {
    if (!this.active) throw new Error(GENERAL_ERROR);
    return this.active;
  }

  isTarget(part) {
    return part.type === this.c('Ordn') && part.value === this.c('Trgt');
  }

  document(part) {
    if (part.form === 'enumerated') {
      if (!this.isTarget(part)) throw this.malformed('a document enumeration other than "Ordn"/"Trgt"');
      return this.currentDocument();
    }
    let doc;
    if (part.form === 'identifier') doc = this.documents.find((d) => d.id === part.id);
    else if (part.form === 'index') doc = this.documents[part.index - 1];
    else if (part.form === 'name') doc = this.documents.find((d) => d.name === part.name);
    else throw this.malformed(`a document by ${part.form}`);
    if (!doc) throw new Error(GENERAL_ERROR);
    return doc;
  }

  // The layers a part names (the target names every selected layer).
  layer(doc, part) {
    let found;
    if (part.form === 'enumerated') {
      if (!this.isTarget(part)) throw this.malformed('a layer enumeration other than "Ordn"/"Trgt"');
      return doc.selected.map((id) => doc.layerById(id));
    }
    if (part.form === 'identifier') found = doc.layerById(part.id);
    else if (part.form === 'index') {
      this.indexReads++;
      // Index 0 is the background, which these documents do not have.
      found = part.index > 0 ? doc.allLayers()[part.index - 1] : undefined;
    } else if (part.form === 'name') found = doc.allLayers().find((l) => l.name === part.name);
    else throw this.malformed(`a layer by ${part.form}`);
    if (!found) throw new Error(GENERAL_ERROR);
    return [found];
  }

  documentDescriptor(doc) {
    const desc = new ActionDescriptor();
    desc.putInteger(this.c('DocI'), doc.id);
    desc.putString(this.c('Nm  '), doc.name);
    desc.putInteger(this.c('NmbL'), doc.allLayers().length);
    if (doc.selected.length) {
      const refs = new ActionList();
      for (const id of doc.selected) {
        const r = new ActionReference();
        r.putIdentifier(this.c('Lyr '), id);
        refs.putReference(r);
      }
      desc.putList(this.s('targetLayersIDs'), refs);
    }
    return desc;
  }

  layerDescriptor(layer) {
    const desc = new ActionDescriptor();
    desc.putString(this.c('Nm  '), layer.name);
    desc.putInteger(this.c('LyrI'), layer.id);
    desc.putInteger(this.s('layerKind'), layer.isText ? TEXT_KIND : PIXEL_KIND);
    if (layer.isText) {
      const ranges = new ActionList();
      for (const font of layer.fonts) {
        const style = new ActionDescriptor();
        style.putString(this.s('fontPostScriptName'), font);
        const range = new ActionDescriptor();
        range.putObject(this.c('TxtS'), this.c('TxtS'), style);
        ranges.putObject(this.c('Txtt'), range);
      }
      const text = new ActionDescriptor();
      text.putList(this.c('Txtt'), ranges);
      desc.putObject(this.c('Txt '), this.c('Txt '), text);
    }
    return desc;
  }

  historyDescriptor(doc, index) {
    const desc = new ActionDescriptor();
    desc.putInteger(this.c('Idnt'), doc.stateId(index));
    desc.putInteger(this.c('ItmI'), index + 1);
    desc.putInteger(this.c('Cnt '), doc.history.length);
    desc.putString(this.c('Nm  '), doc.history[index].name);
    desc.putBoolean(this.c('Auto'), false);
    desc.putBoolean(this.c('HstB'), false);
    desc.putBoolean(this.c('CrnH'), index === doc.activeIndex);
    return desc;
  }

  actionGet(ref) {
    const { doc, layers, history, property } = this.resolve(ref);
    if (layers && layers.length !== 1) throw new Error(GENERAL_ERROR);
    let full;
    let known;
    if (history !== null) {
      full = this.historyDescriptor(doc, history);
      known = ['Idnt', 'ItmI', 'Cnt ', 'Nm  ', 'Auto', 'HstB', 'CrnH'].map((id) => this.c(id));
    } else if (layers) {
      full = this.layerDescriptor(layers[0]);
      known = [this.c('Nm  '), this.c('LyrI'), this.s('layerKind'), this.c('Txt ')];
    } else {
      full = this.documentDescriptor(doc);
      known = [this.c('DocI'), this.c('Nm  '), this.c('NmbL'), this.s('targetLayersIDs')];
    }
    if (property === null) return full;
    if (!known.includes(property)) throw this.malformed(`a property "${this.ids.toString(property)}" it does not have`);
    const one = new ActionDescriptor();
    if (full.hasKey(property)) one.values.set(property, full.values.get(property));
    else if (property !== this.s('targetLayersIDs')) throw new Error(GENERAL_ERROR);
    return one;
  }

  action(event, desc, mode) {
    if (!Object.values(DIALOG_MODES).includes(mode)) throw this.malformed('a dialog mode that is not one of DialogModes');
    if (mode === DIALOG_MODES.ALL) this.engine.fault('a dialog shown to the user');
    try {
      if (event === this.c('slct')) return this.selectHistoryState(desc);
      if (event === this.c('Dlt ')) return this.deleteHistoryState(desc);
      if (event !== this.c('setd')) throw this.malformed(`the command "${this.ids.toString(event)}"`);
      return this.setTextStyle(desc);
    } catch (error) {
      if (mode === DIALOG_MODES.ERROR) this.engine.fault(`an error dialog: ${error.message}`);
      throw error;
    }
  }

  // The history state that the one target of a command names.
  historyTarget(desc, command) {
    if (!(desc instanceof ActionDescriptor) || !desc.hasKey(this.c('null')) || desc.count !== 1) {
      throw this.malformed(`"${command}" other than of one target`);
    }
    const { doc, layers, history, property } = this.resolve(desc.getReference(this.c('null')));
    if (history === null || layers || property !== null) {
      throw this.malformed(`"${command}" of something other than a history state`);
    }
    return { doc, history };
  }

  // "select" of a history state: the document shows that state; the history stays.
  selectHistoryState(desc) {
    const { doc, history } = this.historyTarget(desc, 'select');
    doc.select(history);
    return new ActionDescriptor();
  }

  // "delete" of a history state, as the History panel deletes it.
  deleteHistoryState(desc) {
    const { doc, history } = this.historyTarget(desc, 'delete');
    if (history < 1) throw new Error(GENERAL_ERROR);
    doc.deleteState(history);
    return new ActionDescriptor();
  }

  // "set" of the text style of the targeted text layers.
  setTextStyle(desc) {
    if (!(desc instanceof ActionDescriptor)) throw this.malformed('"set" without a descriptor');
    const keys = [...desc.values.keys()];
    const allowed = [this.c('null'), this.c('T   ')];
    if (!desc.hasKey(this.c('null'))) throw this.malformed('"set" without its "null" target');
    if (keys.some((k) => !allowed.includes(k))) throw this.malformed('"set" with a key it does not take');
    const ref = desc.getReference(this.c('null'));
    const [property, target] = ref.parts;
    if (!property || property.form !== 'property' || property.cls !== this.c('Prpr') ||
      property.key !== this.c('TxtS') || ref.parts.length !== 2) {
      throw this.malformed('"set" of something other than the text style of a text layer');
    }
    if (target.cls !== this.c('TxLr')) throw this.malformed('a text style of a class other than "TxLr"');
    if (this.ids.toString(desc.getObjectType(this.c('T   '))) !== 'textStyle') {
      throw this.malformed('"to" an object of a class other than "textStyle"');
    }
    const style = desc.getObjectValue(this.c('T   '));
    const fontKey = this.s('fontPostScriptName');
    if (style.count !== 1 || !style.hasKey(fontKey)) throw this.malformed('a text style other than one font');
    const font = style.getString(fontKey);
    if (this.setdFails) throw new Error('The command "Set" is not currently available.');
    const { doc, layers } = this.resolve(ref);
    const texts = layers.filter((l) => l.isText);
    if (!texts.length) throw new Error('The command "Set" is not currently available.');
    this.requireFont(font);
    if (texts.some((l) => l.allLocked)) throw new Error(LOCKED);
    doc.scriptChange('Set Text Style', () => {
      for (const layer of texts) layer.fonts = layer.fonts.map(() => font);
    });
    this.actions.push({ event: 'set', doc: doc.id, layers: texts.map((l) => l.id), font });
    return new ActionDescriptor();
  }
}

module.exports = { Photoshop };
