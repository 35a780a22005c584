// The exported glTF files, read back: motions keyed as the viewer's own
// simulation makes them, the span -from and -frames choose, pictures as PNG,
// and the Khronos validator's verdict on every example and generated scene.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const { execFileSync, spawnSync } = require('child_process');
const { readGlb, viewBytes, nodeAt, nodeNamed, interpolationOf } = require('./glb');

const ROOT = path.join(__dirname, '..', '..');
const QZ3D = path.resolve(process.env.QZ3D_BINARY || path.join(ROOT, 'build', 'qz3d'));
const FIXTURES = path.join(ROOT, 'tests', 'fixtures');
const TOOLS = path.join(ROOT, 'tools', 'gltf');
const haveValidator = fs.existsSync(path.join(TOOLS, 'node_modules', 'gltf-validator'));
const skipValidator = haveValidator ? false : 'tools/gltf/node_modules is missing: run tools/setup.sh';

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'qz3d-gltf-'));
process.on('exit', () => fs.rmSync(work, { recursive: true, force: true }));

// Exports the script (run in its own directory) and returns the file read back.
function exportScene(script, name, extra = []) {
  const out = path.join(work, name + '.glb');
  execFileSync(QZ3D, ['-offscreen', '-fixed_period', '0.04', ...extra, '-gltf', out, path.basename(script)], {
    cwd: path.dirname(script),
    env: { ...process.env, SDL_VIDEODRIVER: 'offscreen' },
    stdio: ['ignore', 'pipe', 'pipe'],
    timeout: 120000,
  });
  return out;
}

function near(actual, expected, tolerance, what) {
  for (let i = 0; i < expected.length; i++)
    assert.ok(Math.abs(actual[i] - expected[i]) <= tolerance, `${what}: ${actual} is not within ${tolerance} of ${expected}`);
}

const motions = exportScene(path.join(FIXTURES, 'gltf_motions.dat'), 'motions');
const glb = readGlb(motions);
const at = (name, t) => nodeAt(glb, nodeNamed(glb, name), t);

// The viewer realizes an event at the first frame whose clock has reached its
// start, and steps a motion one frame period at a time: a frame may stand up
// to one period's travel away from the script's own straight line.
const PERIOD = 0.04;

test('moves and turns are linear keys that the viewer\'s frames lie on', () => {
  near(at('mover', 1).translation, [-10, 0, 0], 1e-3, 'move start');
  near(at('mover', 3.05).translation, [10, 0, 0], 1e-3, 'move end');
  const speed = 10;  // units a second
  for (const t of [1.5, 2, 2.5]) near(at('mover', t).translation, [speed * (t - 2), 0, 0], speed * PERIOD, `move at ${t}`);
  const [a, b, c] = [1.5, 2, 2.5].map((t) => at('mover', t).translation[0]);
  assert.ok(Math.abs(b - (a + c) / 2) < 1e-3, `the move is not straight: ${a} ${b} ${c}`);
  assert.strictEqual(interpolationOf(glb, nodeNamed(glb, 'mover'), 'translation'), 'LINEAR');
  const half = (45 / 2) * Math.PI / 180;
  near(at('turner', 2).rotation, [0, Math.sin(half), 0, Math.cos(half)], 0.02, 'quarter turn halfway');
  near(at('turner', 3.05).rotation, [0, Math.sin(Math.PI / 4), 0, Math.cos(Math.PI / 4)], 1e-3, 'quarter turn');
  assert.strictEqual(interpolationOf(glb, nodeNamed(glb, 'turner'), 'rotation'), 'LINEAR');
});

test('an orbit stays within 1% of the object\'s size of its circle', () => {
  const size = Math.sqrt(3);  // the cube's corners lie this far from its centre
  let worst = 0;
  for (let t = 0; t <= 8; t += 0.005) {
    const p = at('planet', t).translation;
    worst = Math.max(worst, Math.abs(Math.hypot(p[0], p[2]) - 20), Math.abs(p[1]));
  }
  console.log(`orbit: largest deviation ${worst.toFixed(5)} = ${(100 * worst / size).toFixed(3)}% of the size`);
  assert.ok(worst <= 0.01 * size, `deviation ${worst}`);
  // And it goes all the way round: a quarter of the way it is a quarter turn on.
  const start = at('planet', 0).translation, quarter = at('planet', 2).translation;
  const turned = Math.atan2(quarter[2], quarter[0]) - Math.atan2(start[2], start[0]);
  const perFrame = (2 * Math.PI / 8) * PERIOD;
  assert.ok(Math.abs(Math.abs(turned) - Math.PI / 2) < perFrame + 0.005, `turned ${turned}`);
});

test('an instant move jumps between two keys a hair apart', () => {
  near(at('jumper', 1.9).translation, [0, -10, 0], 1e-4, 'before');
  near(at('jumper', 2.1).translation, [5, -10, 0], 1e-4, 'after');
  let t = 1.9;
  while (at('jumper', t + 0.001).translation[0] < 1e-4) t += 0.001;
  const x = at('jumper', t + 0.001 - 1e-4).translation[0];
  assert.ok(x < 1e-3 || x > 5 - 1e-3, `between the keys the jumper is at ${x}, on its way`);
});

test('scaling, late instances and removals step', () => {
  const scale = (name, t) => at(name, t).scale;
  assert.strictEqual(interpolationOf(glb, nodeNamed(glb, 'turner'), 'scale'), 'STEP');
  near(scale('turner', 3.9), [1, 1, 1], 0, 'before the scale');
  near(scale('turner', 4.1), [2, 2, 2], 0, 'after the scale');
  near(scale('late', 1.9), [0, 0, 0], 0, 'before it enters');
  near(scale('late', 2.1), [1, 1, 1], 0, 'once entered');
  near(scale('mover', 4.9), [1, 1, 1], 0, 'before its removal');
  near(scale('mover', 5.1), [0, 0, 0], 0, 'removed');
  const glass = glb.json.meshes[glb.json.nodes[nodeNamed(glb, 'late')].mesh].primitives[0];
  assert.strictEqual(glb.json.materials[glass.material].alphaMode, 'BLEND');
});

test('beams show while they run, from end to end; the camera flies', () => {
  const beam = glb.json.nodes.findIndex((n) => n.name && n.name.startsWith('beam turner-jumper'));
  assert.ok(beam >= 0, 'no beam node');
  assert.deepStrictEqual(nodeAt(glb, beam, 0.5).scale, [0, 0, 0]);
  assert.deepStrictEqual(nodeAt(glb, beam, 1.5).scale, [1, 1, 1]);
  assert.deepStrictEqual(nodeAt(glb, beam, 2.5).scale, [0, 0, 0]);
  near(nodeAt(glb, beam, 1.5).translation, [0, 10, 0], 1e-3, 'beam start');
  const child = glb.json.nodes[beam].children[0];
  near(nodeAt(glb, child, 1.5).scale, [1, 1, 20], 1e-3, 'beam length (to the jumper at 0, -10)');
  const camera = nodeNamed(glb, 'camera');
  assert.strictEqual(glb.json.nodes[camera].camera, 0);
  near(nodeAt(glb, camera, 5).translation, [0, 0, 100], 1e-3, 'camera before its move');
  near(nodeAt(glb, camera, 7.5).translation, [0, 0, 80], 1e-3, 'camera after its move');
  const label = glb.json.meshes[glb.json.nodes[nodeNamed(glb, 'label')].mesh];
  assert.ok(label.primitives.every((p) => p.mode === 1), 'caption strokes are lines');
});

test('-from and -frames choose the span', () => {
  const g = readGlb(exportScene(path.join(FIXTURES, 'gltf_motions.dat'), 'span', ['-from', '2', '-frames', '11']));
  const inputs = g.json.animations[0].samplers.map((s) => g.json.accessors[s.input]);
  assert.ok(inputs.every((a) => a.min[0] >= 2 - 0.05 && a.max[0] <= 2.4 + 0.05), JSON.stringify(inputs[0]));
  const whole = at('mover', 2.2).translation;
  near(nodeAt(g, nodeNamed(g, 'mover'), 2.2).translation, whole, 1e-3, 'the same frames as a whole export');
});

test('pictures are embedded as PNG and shown by textured quads', () => {
  const g = readGlb(exportScene(path.join(ROOT, 'examples', 'pictures.dat'), 'pictures', ['-frames', '2']));
  assert.ok(g.json.images.length > 0);
  for (const image of g.json.images) {
    assert.strictEqual(image.mimeType, 'image/png');
    const png = viewBytes(g, image.bufferView);
    assert.strictEqual(png.toString('latin1', 1, 4), 'PNG');
    const width = png.readUInt32BE(16), height = png.readUInt32BE(20);
    const idat = png.subarray(41, 41 + png.readUInt32BE(33));
    assert.strictEqual(zlib.inflateSync(idat).length, height * (width * 4 + 1));
  }
  const textured = g.json.meshes.flatMap((m) => m.primitives).filter((p) => p.attributes.TEXCOORD_0 !== undefined);
  assert.ok(textured.length > 0);
  for (const p of textured) assert.ok(g.json.materials[p.material].emissiveTexture);
});

test('a file that cannot be written is reported and ends the viewer with status 1', () => {
  const out = path.join(work, 'no-such-dir', 'x.glb');
  const run = spawnSync(QZ3D, ['-offscreen', '-frames', '2', '-gltf', out, 'gltf_motions.dat'],
    { cwd: FIXTURES, env: { ...process.env, SDL_VIDEODRIVER: 'offscreen' }, encoding: 'utf8', timeout: 60000 });
  assert.strictEqual(run.status, 1);
  assert.ok(run.stdout.includes(`ERROR: Cannot write glTF file '${out}'.`), run.stdout.slice(-300));
});

function validate(files) {
  const out = execFileSync(process.execPath, [path.join(TOOLS, 'validate.js'), ...files], { encoding: 'utf8' });
  console.log(out.trim());
}

test('the validator finds no error and no warning in any example', { skip: skipValidator }, () => {
  const examples = path.join(ROOT, 'examples');
  const files = fs.readdirSync(examples).filter((f) => f.endsWith('.dat'));
  validate(files.map((f) => exportScene(path.join(examples, f), 'example-' + f)));
});

test('the validator finds nothing in generated scenes with every event kind', { skip: skipValidator }, () => {
  const gen = path.join(ROOT, 'tools', 'gen-scene');
  const files = [motions];
  for (const [name, args] of [['mix', ['-n', '2000']], ['units', ['--scene', 'units', '-n', '1500']]]) {
    const script = path.join(work, name + '.dat');
    fs.writeFileSync(script, execFileSync('python3', [gen, ...args]));
    files.push(exportScene(script, name));
  }
  validate(files);
});
