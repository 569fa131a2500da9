// A modelled Photoshop: documents with text and image layers, layer selection,
// history states, fonts, and the Action Manager calls the script makes.
'use strict';
const { ScriptEngine } = require('./extendscript.js');

const TEXT_KIND = 3;
const PIXEL_KIND = 1;

class Layer {
  constructor(doc, { name, text, fonts = [], set = null }) {
    this.doc = doc;
    this.id = doc.nextLayerId++;
    this.name = name;
    this.isText = !!text;
    this.fonts = fonts.slice(); // one font per style range
    this.layers = set; // children when this is a layer set
  }

  get typename() {
    return this.layers ? 'LayerSet' : 'ArtLayer';
  }

  get kind() {
    return this.isText ? 'LayerKind.TEXT' : 'LayerKind.NORMAL';
  }

  get textItem() {
    const layer = this;
    return {
      get font() {
        return layer.fonts[0];
      },
      set font(ps) {
        layer.doc.ps.requireFont(ps);
        layer.fonts = layer.fonts.map(() => ps);
      },
    };
  }
}

class Doc {
  constructor(ps, id) {
    this.ps = ps;
    this.id = id;
    this.nextLayerId = 1;
    this.layers = [];
    this.selected = [];
    this.history = [{ name: 'Open', fonts: null }];
    this.activeIndex = 0;
  }

  // Adds a layer at the top level, or inside a layer set.
  addLayer(spec, parent = null) {
    const layer = new Layer(this, spec);
    (parent ? parent.layers : this.layers).push(layer);
    this.history[0].fonts = this.snapshot();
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

  restore(fonts) {
    for (const layer of this.allLayers()) layer.fonts = fonts.get(layer.id).slice();
  }

  get historyStates() {
    return this.history.slice();
  }

  get activeHistoryState() {
    return this.history[this.activeIndex];
  }

  set activeHistoryState(state) {
    const index = this.history.indexOf(state);
    if (index < 0) throw new Error('no such history state');
    this.activeIndex = index;
    this.restore(state.fonts);
  }

  // Everything the script does inside becomes one history state with this name;
  // states after the active one are dropped, as Photoshop does.
  suspendHistory(name, code) {
    this.ps.engine.runNested(code);
    this.history = this.history.slice(0, this.activeIndex + 1);
    this.history.push({ name, fonts: this.snapshot() });
    this.activeIndex = this.history.length - 1;
  }
}

class ActionReference {
  constructor() {
    this.parts = [];
  }
  putProperty(cls, key) {
    this.parts.push({ type: 'property', cls, key });
  }
  putEnumerated(cls, type, value) {
    this.parts.push({ type: 'enum', cls, value });
  }
  putIdentifier(cls, id) {
    this.parts.push({ type: 'id', cls, id });
  }
  putIndex(cls, index) {
    this.parts.push({ type: 'index', cls, index });
  }
  getIdentifier() {
    return this.parts.find((p) => p.type === 'id').id;
  }
}

class ActionList {
  constructor(items) {
    this.items = items;
  }
  get count() {
    return this.items.length;
  }
  getReference(i) {
    return this.items[i];
  }
  getObjectValue(i) {
    const item = this.items[i];
    if (!(item instanceof ActionDescriptor)) throw new Error('not an object');
    return item;
  }
}

class ActionDescriptor {
  constructor(values = {}) {
    this.values = { ...values };
  }
  hasKey(key) {
    return Object.prototype.hasOwnProperty.call(this.values, key);
  }
  get(key) {
    if (!this.hasKey(key)) throw new Error(`no key ${key}`);
    return this.values[key];
  }
  getInteger(key) {
    return this.get(key);
  }
  getString(key) {
    return this.get(key);
  }
  getList(key) {
    return this.get(key);
  }
  getObjectValue(key) {
    return this.get(key);
  }
  putString(key, value) {
    this.values[key] = String(value);
  }
  putReference(key, ref) {
    this.values[key] = ref;
  }
  putObject(key, cls, desc) {
    this.values[key] = desc;
  }
}

class Photoshop {
  constructor({ fonts }) {
    this.fonts = fonts; // [{postScriptName, family, style}]
    this.documents = [];
    this.active = null;
    this.setdFails = false; // Photoshop refusing the one-command font change
    this.actions = [];
    this.engine = new ScriptEngine(this.globals(), { persistent: false });
  }

  openDocument() {
    const doc = new Doc(this, 100 + this.documents.length);
    this.documents.push(doc);
    this.active = doc;
    return doc;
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
      get documents() {
        return { length: ps.documents.length };
      },
      get activeDocument() {
        if (!ps.active) throw new Error('No document');
        return ps.active;
      },
    };
    return {
      app,
      charIDToTypeID: (id) => `c:${id}`,
      stringIDToTypeID: (id) => `s:${id}`,
      ActionReference,
      ActionDescriptor,
      DialogModes: { NO: 'no' },
      LayerKind: { TEXT: 'LayerKind.TEXT', NORMAL: 'LayerKind.NORMAL' },
      executeActionGet: (ref) => ps.actionGet(ref),
      executeAction: (event, desc, mode) => ps.action(event, desc, mode),
    };
  }

  actionGet(ref) {
    const doc = this.active;
    const [first, second] = ref.parts;
    if (first.type === 'property' && first.key === 's:targetLayersIDs') {
      if (!doc.selected.length) return new ActionDescriptor();
      const refs = doc.selected.map((id) => {
        const r = new ActionReference();
        r.putIdentifier('c:Lyr ', id);
        return r;
      });
      return new ActionDescriptor({ 's:targetLayersIDs': new ActionList(refs) });
    }
    if (first.type === 'property' && first.key === 's:layerKind') {
      const layer = doc.layerById(second.id);
      if (!layer) throw new Error('No such layer');
      return new ActionDescriptor({ 's:layerKind': layer.isText ? TEXT_KIND : PIXEL_KIND });
    }
    if (first.type === 'property' && first.key === 'c:NmbL') {
      return new ActionDescriptor({ 'c:NmbL': doc.allLayers().length });
    }
    if (first.type === 'index') {
      this.indexReads = (this.indexReads || 0) + 1;
      // Index 0 is the background, which these documents do not have.
      const layer = doc.allLayers()[first.index - 1];
      if (!layer) throw new Error('No such layer');
      if (!layer.isText) return new ActionDescriptor({ 's:name': layer.name });
      const ranges = layer.fonts.map(
        (font) =>
          new ActionDescriptor({
            's:textStyle': new ActionDescriptor({ 's:fontPostScriptName': font }),
          }),
      );
      return new ActionDescriptor({
        's:textKey': new ActionDescriptor({ 's:textStyleRange': new ActionList(ranges) }),
      });
    }
    throw new Error('General Photoshop error');
  }

  action(event, desc) {
    this.actions.push(event);
    if (event !== 'c:setd') throw new Error('unknown action');
    if (this.setdFails) throw new Error('The command "Set" is not currently available.');
    const ps = desc.get('c:T   ').get('s:fontPostScriptName');
    this.requireFont(ps);
    for (const id of this.active.selected) {
      const layer = this.active.layerById(id);
      if (layer.isText) layer.fonts = layer.fonts.map(() => ps);
    }
  }
}

module.exports = { Photoshop };
