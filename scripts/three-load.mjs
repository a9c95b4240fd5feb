// Loads glTF/GLB files with three.js's GLTFLoader (parse, in Node, no browser) and prints what
// a web viewer would get from each: scene objects, meshes, distinct geometries, triangles and
// the world box. Run through scripts/three-load.sh, which installs three.js and sets THREE_DIR.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const threeDir = process.env.THREE_DIR;
const THREE = await import(pathToFileURL(join(threeDir, 'node_modules/three/build/three.module.js')));
const { GLTFLoader } = await import(
  pathToFileURL(join(threeDir, 'node_modules/three/examples/jsm/loaders/GLTFLoader.js')));

function load(file) {
  const bytes = readFileSync(file);
  const data = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
  return new Promise((resolve, reject) => new GLTFLoader().parse(data, '', resolve, reject));
}

function triangles(geometry) {
  const count = geometry.index ? geometry.index.count : geometry.attributes.position.count;
  return Math.floor(count / 3);
}

let failed = 0;
for (const file of process.argv.slice(2)) {
  try {
    const gltf = await load(file);
    let objects = 0, meshes = 0, tris = 0, bad = 0;
    const geometries = new Set();
    gltf.scene.updateMatrixWorld(true);
    gltf.scene.traverse((o) => {
      ++objects;
      if (!o.isMesh) return;
      ++meshes;
      geometries.add(o.geometry.uuid);
      tris += triangles(o.geometry);
      const p = o.geometry.attributes.position;
      for (let i = 0; i < p.count * p.itemSize; ++i) if (!Number.isFinite(p.array[i])) { ++bad; break; }
    });
    const box = new THREE.Box3().setFromObject(gltf.scene);
    const f = (v) => `(${v.x.toPrecision(5)}, ${v.y.toPrecision(5)}, ${v.z.toPrecision(5)})`;
    console.log(`${file}: loaded, ${objects} objects, ${meshes} meshes, ${geometries.size} geometries, ` +
                `${tris} triangles, box ${f(box.min)} - ${f(box.max)}` +
                (bad ? `, ${bad} meshes with non-finite positions` : ''));
    if (bad) ++failed;
  } catch (e) {
    ++failed;
    console.log(`${file}: failed: ${e && e.message ? e.message : e}`);
  }
}
process.exit(failed ? 1 : 0);
