'use strict';
// Family builder: groups the scanned faces that the host lists into the families of the panel.
const { autoStyle } = require('./classify.js');

const BIG_CHARS = 20000;
const MULTI_FACES = 3;

function byFaceOrder(a, b) {
  return (
    Number(a.italic) - Number(b.italic) || a.weight - b.weight || a.style.localeCompare(b.style)
  );
}

// hostFonts: [{ps, family, style}] in scan order; scanned: Map from PostScript name to face.
function buildFamilies(hostFonts, scanned) {
  const byId = new Map();
  for (const font of hostFonts) {
    const s = scanned.get(font.ps);
    if (!s) continue;
    const id = s.family || s.familyZh;
    let fam = byId.get(id);
    if (!fam) {
      fam = {
        id,
        en: s.family || '',
        zh: s.familyZh || '',
        faces: [],
        langs: [],
        t: s.mtime,
        var: false,
        mono: true,
        open: false,
        chars: 0,
        files: [],
      };
      byId.set(id, fam);
    } else if (!fam.zh) {
      fam.zh = s.familyZh || '';
    }
    const style = s.styleZh || s.style || '';
    fam.faces.push({ ps: s.ps, style, weight: s.weight, italic: s.italic });
    for (const lang of s.langs) if (!fam.langs.includes(lang)) fam.langs.push(lang);
    fam.t = Math.max(fam.t, s.mtime);
    fam.mono = fam.mono && s.mono;
    fam.var = fam.var || s.variable;
    fam.open = fam.open || s.open;
    fam.chars = Math.max(fam.chars, s.chars);
    if (!fam.files.includes(s.file)) fam.files.push(s.file);
  }
  return [...byId.values()].map((f) => ({
    id: f.id,
    name: f.zh || f.en || f.id,
    en: f.en,
    zh: f.zh,
    css: f.en || f.zh || f.id,
    faces: f.faces.sort(byFaceOrder),
    n: f.faces.length,
    langs: f.langs,
    t: f.t,
    st: autoStyle([f.zh, f.en], f.langs),
    var: f.var,
    mono: f.mono,
    open: f.open,
    big: f.chars >= BIG_CHARS,
    multi: f.faces.length >= MULTI_FACES,
    files: f.files,
  }));
}

module.exports = { buildFamilies };
