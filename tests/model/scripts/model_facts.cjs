// Prints what the Khronos glTF validator and a .glb's own JSON say of each
// model given, one line a file:
//   errors animations has_skins | joints roots triangles skins animations
// (validator: its error count, animation count and whether it saw skins;
// JSON: the joints of the skin a mesh node uses, or every node without one;
// the nodes without a parent; the triangles each mesh node draws; the skins;
// the animations).
'use strict';

const fs = require('fs');
const validator = require('gltf-validator');

function jsonOf(bytes) {
  const length = bytes.readUInt32LE(12);
  return JSON.parse(bytes.subarray(20, 20 + length).toString('utf8'));
}

function facts(j) {
  const nodes = j.nodes || [];
  const meshes = j.meshes || [];
  const accessors = j.accessors || [];
  const parent = new Array(nodes.length).fill(-1);
  nodes.forEach((n, i) => (n.children || []).forEach((c) => (parent[c] = i)));
  let triangles = 0;
  let skin = -1;
  for (const n of nodes) {
    if (n.mesh === undefined) continue;
    if (skin < 0 && n.skin !== undefined) skin = n.skin;
    for (const p of meshes[n.mesh].primitives) {
      if ((p.mode === undefined ? 4 : p.mode) !== 4) continue;
      const count = p.indices !== undefined ? accessors[p.indices].count : accessors[p.attributes.POSITION].count;
      triangles += Math.floor(count / 3);
    }
  }
  const joints = skin >= 0 ? j.skins[skin].joints.length : nodes.length;
  const roots = parent.filter((p) => p < 0).length;
  return [joints, roots, triangles, (j.skins || []).length, (j.animations || []).length];
}

(async () => {
  for (const file of process.argv.slice(2)) {
    const bytes = fs.readFileSync(file);
    const report = await validator.validateBytes(new Uint8Array(bytes), { maxIssues: 0 });
    const v = [report.issues.numErrors, report.info.animationCount, report.info.hasSkins ? 1 : 0];
    console.log(v.join(' ') + ' | ' + facts(jsonOf(bytes)).join(' '));
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
