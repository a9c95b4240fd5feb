#pragma once
// GxGltfDequantizer: turns a glTF file with quantized vertex attributes
// (KHR_mesh_quantization: integer positions, normals, texture coordinates) into a plain
// float copy in memory, for importers that read every vertex attribute as float.
//
// prepare(path, glb) looks for the extension's name in the file's JSON (a .glb's first
// chunk or a .gltf's text); a file without it is left alone (glb stays empty). Otherwise
// the file is loaded with tinygltf, every integer vertex attribute of a mesh primitive is
// converted to float (normalized ones scaled into [-1, 1] or [0, 1] as glTF defines),
// positions get fresh bounds, the extension is dropped and the model is written to `glb` as
// binary glTF. Buffers the file refers to by name are read from its folder. Sparse
// accessors stay as they are.
//
// Failures (code 1) carry "cannot read 'PATH': REASON".
//
// Related: GxModelReader (which reads the copy), GxGltfCompactWriter (which writes such files).
#include <string>
#include <vector>

class GxGltfDequantizer {
public:
    static unsigned prepare(const std::string& path, std::vector<unsigned char>& glb);
};
