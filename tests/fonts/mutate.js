'use strict';
// Deterministic damage to font bytes, shared by the reader's robustness test and the fuzz script.

// Small seeded generator (mulberry32), so that a failing case can be replayed from its seed.
function rng(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// One damaged copy of `bytes`: flipped bytes, 0x00/0xFF runs, a cut, or pure noise.
function mutate(bytes, seed) {
  const r = rng(seed);
  const pick = (n) => Math.floor(r() * n);
  const kind = pick(5);
  if (kind === 0) return bytes.subarray(0, pick(bytes.length));
  if (kind === 1) return Buffer.from(Array.from({ length: pick(512) }, () => pick(256)));
  const out = Buffer.from(bytes);
  const edits = 1 + pick(8);
  for (let e = 0; e < edits; e++) {
    const at = pick(out.length);
    if (kind === 2) out[at] = pick(256);
    else if (kind === 3) out.fill(r() < 0.5 ? 0x00 : 0xff, at, Math.min(out.length, at + 1 + pick(6)));
    else out[at] ^= 1 << pick(8);
  }
  return out;
}

module.exports = { rng, mutate };
