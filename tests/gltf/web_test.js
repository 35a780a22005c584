// The page qz3d-web writes, opened from a local file by headless Chromium at
// a chosen time: its picture has the colour regions of the viewer's own
// frame at that time, and the page says nothing on the console.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync, spawnSync } = require('child_process');
const { readPng, readPpm } = require('./pictures');

const ROOT = path.join(__dirname, '..', '..');
const QZ3D = path.resolve(process.env.QZ3D_BINARY || path.join(ROOT, 'build', 'qz3d'));
const CHROMIUM = ['chromium', 'chromium-browser'].find((c) => spawnSync('which', [c]).status === 0);
const haveThree = fs.existsSync(path.join(ROOT, 'tools', 'gltf', 'node_modules', 'three'));
const skip = !haveThree ? 'tools/gltf/node_modules is missing: run tools/setup.sh'
  : !CHROMIUM ? 'chromium is not installed: run tools/setup.sh' : false;

const W = 400, H = 300;
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'qz3d-web-'));
process.on('exit', () => fs.rmSync(work, { recursive: true, force: true }));
const env = { ...process.env, SDL_VIDEODRIVER: 'offscreen' };

function viewerFrame(script, t) {
  fs.copyFileSync(script, path.join(work, 'scene.dat'));
  execFileSync(QZ3D, ['-offscreen', '-windowsz_x', String(W), '-windowsz_y', String(H), '-fixed_period', '0.04',
    '-from', String(t), '-frames', '1', '-movie', 'scene.dat'], { cwd: work, env, input: 'y\n', stdio: ['pipe', 'ignore', 'ignore'] });
  return readPpm(path.join(work, 'picture00000.ppm'));
}

function page(script) {
  const glb = path.join(work, 'scene.glb'), html = path.join(work, 'scene.html');
  execFileSync(QZ3D, ['-offscreen', '-windowsz_x', String(W), '-windowsz_y', String(H), '-fixed_period', '0.04',
    '-gltf', glb, script], { env, stdio: 'ignore' });
  execFileSync(path.join(ROOT, 'tools', 'qz3d-web'), [glb, html]);
  return html;
}

// The screenshot at time t, and what the page wrote on the console.
function browserFrame(html, t) {
  const shot = path.join(work, 'shot.png');
  const run = spawnSync(CHROMIUM, ['--headless', '--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
    `--window-size=${W},${H}`, '--hide-scrollbars', '--virtual-time-budget=10000', '--enable-logging=stderr', '--v=0',
    `--user-data-dir=${path.join(work, 'profile')}`, `--screenshot=${shot}`, `file://${html}#t=${t}&nobar`],
  { encoding: 'utf8', timeout: 60000 });
  const said = (run.stderr || '').split('\n').filter((l) => l.includes(':CONSOLE'));
  return { picture: readPng(shot), said };
}

// Each pixel as background (near the scene's background colour), red, green,
// blue (its strongest channel clearly ahead) or other.
function regions(picture, background) {
  const out = [];
  for (let y = 0; y < picture.height; y++)
    for (let x = 0; x < picture.width; x++) {
      const p = picture.rgb(x, y);
      if (p.every((v, i) => Math.abs(v - background[i]) < 40)) { out.push('bg'); continue; }
      const order = [0, 1, 2].sort((a, b) => p[b] - p[a]);
      out.push(p[order[0]] - p[order[1]] > 30 ? 'rgb'[order[0]] : 'other');
    }
  return out;
}

function overlap(a, b, kind) {
  let both = 0, either = 0;
  for (let i = 0; i < a.length; i++) {
    if (a[i] === kind && b[i] === kind) both++;
    if (a[i] === kind || b[i] === kind) either++;
  }
  return either ? both / either : 1;
}

// In the middle of the motions, and after the animation's end, where the
// page must hold the last moment rather than start over.
for (const t of [5, 12]) {
  test(`the page at ${t} s shows the colour regions of the viewer's frame at ${t} s`, { skip }, () => {
    const script = path.join(ROOT, 'tests', 'fixtures', 'gltf_web.dat');
    const { picture, said } = browserFrame(page(script), t);
    assert.deepStrictEqual(said, [], 'the page wrote on the console');
    const viewer = viewerFrame(script, t);
    assert.strictEqual(picture.width, viewer.width);
    assert.strictEqual(picture.height, viewer.height);
    const background = [0.1, 0.1, 0.2].map((v) => Math.round(v * 255));
    const a = regions(viewer, background), b = regions(picture, background);
    const agree = a.filter((k, i) => k === b[i]).length / a.length;
    const scores = ['r', 'g', 'b'].map((k) => overlap(a, b, k));
    console.log(`${t} s: pixels agreeing ${(100 * agree).toFixed(1)}%, red/green/blue overlap ${scores.map((v) => v.toFixed(3))}`);
    for (const k of ['r', 'g', 'b']) assert.ok(a.filter((v) => v === k).length > 500, `the viewer shows no ${k} region`);
    assert.ok(agree >= 0.95, `only ${agree} of the pixels agree`);
    scores.forEach((v, i) => assert.ok(v >= 0.8, `${'rgb'[i]} regions overlap by ${v}`));
  });
}
