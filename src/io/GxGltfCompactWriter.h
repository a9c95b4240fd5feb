#pragma once
// GxGltfCompactWriter: writes a scene graph as compact glTF 2.0 (one .glb, or a .gltf with
// its buffer embedded), with optional vertex quantization and level-of-detail switches.
//
// Layout: one file node per graph node (groups, instances, parts, LOD nodes), named after
// it, with the node's transform as a TRS matrix (GxNodeTransformBaker bakes what TRS cannot
// hold into the vertices below, as in GxModelWriter). The shapes hung directly below a node
// without a transform of their own become the primitives of that node's mesh, one per
// shape, each with the innermost GxMaterial on its path; a node reached along several
// paths with the same shapes, materials and baked rest refers to one shared mesh. So a
// graph read from a glTF file comes back with the same nodes and meshes. Corners equal in
// every attribute become one vertex (triangle strips repeat theirs), and indices take 8 or
// 16 bits where a primitive's vertices allow. Accessors of the same stride and target share
// one buffer view (a view per accessor costs more text than a small primitive's data).
//
// Quantization (setQuantize): positions as unsigned 16-bit integers in the mesh's box
// (the dequantizing scale and offset go into the node's transform, or into a child node
// when the node has children of its own), normals as normalized signed bytes, texture
// coordinates within [0, 1] as normalized unsigned 16-bit integers (others stay float),
// colours as normalized unsigned bytes; the file requires KHR_mesh_quantization. Corners
// whose normals, texture coordinates or colours agree at the stored precision (and whose
// positions are equal) become one vertex. Positions
// keep 16 bits over the mesh's box: an error of at most half a step, 1/131070 of the box's
// largest side.
//
// Level-of-detail nodes (GxLOD): the node gets the mesh of its first level and the
// MSFT_lod extension naming one extra node per coarser level (with the same transform,
// outside the scene's tree), finest first, and MSFT_screencoverage hints in its extras (the
// smallest share of the screen height at which each level should still be drawn; see
// setScreenCoverage). A level may be a shape or a subtree, whose shapes are baked into one
// mesh in the LOD node's frame.
//
// Values glTF does not allow are brought into range as GxModelWriter does (unit normals,
// colours within 0..1). Degenerate triangles (two equal corners) and triangles with a
// non-finite corner are left out.
//
// No partial output: the file is written under a temporary name in the target folder and
// renamed when complete. Failures (code 1; 20 for memory) carry a line for a person:
// "nothing to write: the model holds no triangles", "cannot write 'PATH': REASON",
// "unsupported output format ... (use .glb or .gltf)".
//
// Related: GxModelWriter (every format, through the assimp exporter), GxModelReader.
#include <string>
#include <vector>

#include "toolkit/GxNode.h"

class GxGltfCompactWriter {
public:
    // Quantized vertex attributes (KHR_mesh_quantization); off by default.
    void setQuantize(bool on) { m_quantize = on; }
    bool quantize() const { return m_quantize; }
    // MSFT_screencoverage of every LOD node: one value per level, finest first. Missing
    // values are filled by halving the last one given (0.5 for the first level).
    void setScreenCoverage(const std::vector<float>& coverage) { m_coverage = coverage; }

    // Writes the graph below `root` to `path` (.glb or .gltf). Nothing is written on failure.
    unsigned write(const GxNode& root, const std::string& path);

    // Counts of the last successful write.
    int writtenTriangles() const { return m_triangles; }
    int writtenMeshes() const { return m_meshes; }
    int writtenNodes() const { return m_nodes; }

private:
    bool m_quantize = false;
    std::vector<float> m_coverage;
    int m_triangles = 0;
    int m_meshes = 0;
    int m_nodes = 0;
};
