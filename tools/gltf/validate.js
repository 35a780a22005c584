#!/usr/bin/env node
// Validates binary glTF files with the Khronos validator and prints, for each,
// its error, warning, info and hint counts and every message that is an error
// or a warning. Exits 1 when any file has an error or a warning.
//
//   node tools/gltf/validate.js FILE.glb...
'use strict';
const fs = require('fs');
const path = require('path');
const validator = require(path.join(__dirname, 'node_modules', 'gltf-validator'));

async function check(file) {
  const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
    uri: path.basename(file),
    maxIssues: 100,
  });
  const n = report.issues;
  console.log(`${file}: ${n.numErrors} errors, ${n.numWarnings} warnings, ${n.numInfos} infos, ${n.numHints} hints`);
  for (const m of n.messages) {
    if (m.severity <= 1) console.log(`  ${m.severity === 0 ? 'error' : 'warning'} ${m.code} ${m.pointer || ''}: ${m.message}`);
  }
  return n.numErrors + n.numWarnings === 0;
}

(async () => {
  let clean = true;
  for (const file of process.argv.slice(2)) clean = (await check(file)) && clean;
  process.exit(clean ? 0 : 1);
})().catch((e) => {
  console.log(`validator failed: ${e}`);
  process.exit(1);
});
