#pragma once
// GxModelWriter: writes a scene graph to a model file: glTF (.gltf with its .bin buffer
// beside it, or one binary .glb), OBJ (.obj with its .mtl material library beside it),
// PLY (.ply; binary little-endian, see GxPlyWriter) or binary STL (.stl). The extension chooses the format (any case).
//
// What is written: every shape that has triangles, reached from the root through groups,
// instances and parts; a LOD node contributes its finest level (its first child). Strip
// turns (triangles with two equal corners) and triangles with a non-finite corner are
// left out; a non-finite normal, colour or texture coordinate is written as zero. Per-vertex normals, colours and
// texture coordinates are written where the format holds them. A shape's material is the
// innermost GxMaterial on its path (the shape's own first); shapes without one get a
// plain grey default.
//  - glTF/GLB carry textures: a shape below a GxTexture (the nearest on its path) gets a
//    material showing that image unlit (KHR_materials_unlit) under a white base colour,
//    the image embedded as a PNG. The other formats leave textures out.
//  - glTF/GLB keep the hierarchy: one file node per graph node, named after it, with the
//    node's transform as translation, rotation and scale (TRS). A transform TRS cannot
//    hold within a relative 1e-5 (a shear, a collapsed axis, a projection) gives its node
//    the nearest TRS and the rest is baked into the vertices of the meshes below it (see
//    GxNodeTransformBaker); the root's own transform moves down into its children's. A shape
//    reached along several paths with the same material and the same baked rest is
//    written once and referenced from each place (a shared mesh). Values glTF does not
//    allow are brought into range (see GxGltfSanitizer): normals to unit length (zero
//    ones from the faces around; a mesh without any usable normal is written without
//    normals), colours and material factors clamped to 0..1.
//  - OBJ, PLY and STL have no transforms: vertices and normals are moved into world
//    coordinates (a mirroring transform also flips the triangles' winding, so the faces
//    keep pointing outwards). OBJ keeps a group per placed shape, named after the shape
//    or its nearest named ancestor, and the materials; the exporter gives shapes without
//    normals smooth ones. PLY and STL get one mesh holding everything (STL: positions and
//    face normals only); in PLY a shape without vertex colours but beside shapes with
//    them gets its material's diffuse colour, and missing normals or texture
//    coordinates are written as zeros.
//
// No partial output: the files are written into a private temporary folder inside the
// target folder and moved into place only when all of them are complete (companion files
// first, the main file last); on failure nothing is left behind and an existing file of
// the same name keeps its old content.
//
// Failures (code 1; 20 for memory) say what went wrong in a line meant for a person:
// "unsupported output format 'EXT' (use .gltf, .glb, .obj, .ply or .stl)",
// "nothing to write: the model holds no triangles", "cannot write 'PATH': REASON",
// "cannot write a graph with a non-finite transform (at node 'NAME')".
//
// Related: GxModelReader (the way in).
#include <string>

#include "toolkit/GxNode.h"

class GxModelWriter {
public:
    enum Format { Unknown = 0, Gltf, Glb, Obj, Ply, Stl };

    GxModelWriter() = default;

    // The format the extension of `path` asks for, or Unknown.
    static Format formatOf(const std::string& path);

    // Checks that `path` names a known format in an existing folder and is not a folder
    // itself (write() checks this too; a tool calls it before a long read).
    static unsigned checkTarget(const std::string& path);

    // Writes the graph below `root` to `path`. Nothing is written on failure.
    unsigned write(const GxNode& root, const std::string& path);

    // Counts of the last successful write: triangles and meshes written.
    int writtenTriangles() const { return m_triangles; }
    int writtenMeshes() const { return m_meshes; }

private:
    int m_triangles = 0;
    int m_meshes = 0;
};
