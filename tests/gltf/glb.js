// Reading exported binary glTF files back: the JSON, float accessors, and
// each node's translation, rotation and scale at a time as a glTF player
// works them out (STEP holds, LINEAR interpolates, rotations by slerp).
'use strict';
const fs = require('fs');

function readGlb(file) {
  const bytes = fs.readFileSync(file);
  if (bytes.toString('latin1', 0, 4) !== 'glTF') throw new Error(`${file}: not a binary glTF file`);
  const jsonLength = bytes.readUInt32LE(12);
  const json = JSON.parse(bytes.toString('utf8', 20, 20 + jsonLength));
  const binStart = 20 + jsonLength + 8;
  const bin = bytes.subarray(binStart, binStart + (json.buffers ? json.buffers[0].byteLength : 0));
  return { json, bin };
}

function viewBytes(glb, viewIndex) {
  const view = glb.json.bufferViews[viewIndex];
  return glb.bin.subarray(view.byteOffset || 0, (view.byteOffset || 0) + view.byteLength);
}

const COMPONENTS = { SCALAR: 1, VEC2: 2, VEC3: 3, VEC4: 4 };

// The accessor's values as arrays of its components.
function floats(glb, accessorIndex) {
  const a = glb.json.accessors[accessorIndex];
  const bytes = viewBytes(glb, a.bufferView);
  const n = COMPONENTS[a.type];
  const data = new Float32Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + a.count * n * 4));
  const out = [];
  for (let i = 0; i < a.count; i++) out.push(Array.from(data.subarray(i * n, i * n + n)));
  return out;
}

function slerp(a, b, u) {
  let dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  let s = 1;
  if (dot < 0) { dot = -dot; s = -1; }
  const angle = Math.acos(Math.min(1, dot));
  if (angle < 1e-9) return a.map((v, i) => v + (s * b[i] - v) * u);
  const wa = Math.sin((1 - u) * angle) / Math.sin(angle), wb = s * Math.sin(u * angle) / Math.sin(angle);
  return a.map((v, i) => wa * v + wb * b[i]);
}

function sampleChannel(glb, sampler, path, t) {
  const times = floats(glb, sampler.input).map((v) => v[0]);
  const values = floats(glb, sampler.output);
  if (t <= times[0]) return values[0];
  if (t >= times[times.length - 1]) return values[values.length - 1];
  let k = 0;
  while (times[k + 1] <= t) k++;
  if (sampler.interpolation === 'STEP') return values[k];
  const u = (t - times[k]) / (times[k + 1] - times[k]);
  if (path === 'rotation') return slerp(values[k], values[k + 1], u);
  return values[k].map((v, i) => v + (values[k + 1][i] - v) * u);
}

// { translation, rotation, scale } of the node at time t.
function nodeAt(glb, nodeIndex, t) {
  const node = glb.json.nodes[nodeIndex];
  const out = {
    translation: node.translation || [0, 0, 0],
    rotation: node.rotation || [0, 0, 0, 1],
    scale: node.scale || [1, 1, 1],
  };
  for (const anim of glb.json.animations || []) {
    for (const ch of anim.channels) {
      if (ch.target.node !== nodeIndex) continue;
      out[ch.target.path] = sampleChannel(glb, anim.samplers[ch.sampler], ch.target.path, t);
    }
  }
  return out;
}

function nodeNamed(glb, name) {
  const i = glb.json.nodes.findIndex((n) => n.name === name);
  if (i < 0) throw new Error(`no node named ${name}`);
  return i;
}

// The interpolation of the channel animating the node's path, or null.
function interpolationOf(glb, nodeIndex, path) {
  for (const anim of glb.json.animations || [])
    for (const ch of anim.channels)
      if (ch.target.node === nodeIndex && ch.target.path === path) return anim.samplers[ch.sampler].interpolation;
  return null;
}

module.exports = { readGlb, viewBytes, floats, nodeAt, nodeNamed, interpolationOf };
