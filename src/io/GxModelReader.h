#pragma once
// GxModelReader: reads a model file (any format the assimp importer knows: glTF/GLB, OBJ,
// PLY, STL, OFF, FBX, COLLADA, ...) into a scene graph.
//
// The file's node hierarchy becomes a tree of GxGroup nodes with the file's node names.
// A node transform becomes a GxXform on its group; the file's matrices act on column
// vectors, ours on row vectors, so the GxXform holds the transpose. Each mesh becomes one
// GxTriStripSet: its triangles (polygons are triangulated) go into a GxTriSet, equal
// positions are welded, and GxTriSet::doexport joins them into strips. Normals, vertex
// colours (RGB of the first colour set) and texture coordinates (first set, u and v) are
// kept per vertex. The mesh's material becomes a GxMaterial (diffuse, ambient, specular,
// emissive RGBA and shininess; the file's opacity goes into the diffuse alpha) carried by
// the shape; shapes with the same material share one GxMaterial. A mesh that several file
// nodes use is built once and shared: the same GxTriStripSet has each of those groups as
// a parent.
//
// glTF files with quantized vertex attributes (KHR_mesh_quantization) are turned into a
// float copy in memory first (GxGltfDequantizer), since the importer reads attributes as
// float.
// STEP and IGES files (.step, .stp, .iges, .igs) are read by GxCadReader: parts with their
// B-reps and display meshes, the assembly's structure, names, placements and colours; its
// warnings (skipped parts, faces that failed to mesh) are kept in warnings() and go to the
// message callback too.
//
// PLY files are read by GxPlyReader (text and binary, normals, colours, texture
// coordinates); every other format by the importer. Before either trusts a header, the
// element counts it declares are checked against the file's size (PLY, OFF, binary STL;
// see GxHeaderCheck), so a short file declaring billions of elements is refused at once.
//
// Bad coordinates: a triangle with a NaN or infinite position coordinate is left out
// (droppedTriangles() counts them); a non-finite normal, colour or texture coordinate is
// read as zero, and a shape whose normals are all zero or not finite is read as having
// none (STL files often carry facet normals (0, 0, 0)). Triangles whose corners coincide after the weld have no area and are
// left out as well (not counted: they are no error). Points and lines are not triangles
// and are skipped (skippedPrimitives() counts them). A file whose meshes give no
// triangle at all is refused as an empty model.
//
// Shape and group names: a group takes its file node's name and a shape its mesh's name,
// as the importer reports them (some formats have none; glTF files without names get the
// importer's "nodes[i]" and "meshes[i]").
//
// Failures (code 1; 20 for memory) carry one line meant for a person:
//   "cannot open 'PATH': REASON"                  missing or unreadable file, a folder,
//                                                 a pipe or device (not a regular file)
//   "unsupported file format 'EXT'"               no importer knows the extension
//   "cannot read 'PATH': not a valid EXT file (corrupt or truncated)"
//   "cannot read 'PATH': REASON"                  the importer's reason (corrupt data)
//   "empty model: 'PATH' is an empty file" / "empty model: 'PATH' holds no triangles"
//   "'PATH' has a non-finite transform on node 'NAME'"
//   "Allocation failed: reading 'PATH' needs more memory than is available" (code 20)
//
// The reader starts no thread; the progress callback, when set, is called on the caller's
// thread with the fraction done (0 to 1) and a short stage name; returning false cancels
// the read. The importer's own diagnostics never reach stdout or stderr: with a message
// callback set (setMessageCB) all of them, down to its debug lines, go to it one line per
// call; without one they are dropped. Caveats: the importer's logger is process-wide, so
// while a read with a message callback runs, reads on other threads may send their lines
// to it too; and since some of the importer's parsers print on std::cout and std::cerr
// themselves, those two streams are captured for the duration of an importer read (C
// stdio is not touched).
//
// Related: GxModelWriter (the way back), GxTriSet (triangle import and strip export).
#include <string>
#include <vector>

#include "toolkit/GxGroup.h"

class GxModelReader {
public:
    using ProgressCB = bool (*)(float fraction, const char* stage, void* data);

    GxModelReader() = default;

    // Sets (or with null clears) the progress callback.
    void setProgressCB(ProgressCB cb, void* data) {
        m_progressCB = cb;
        m_progressData = data;
    }

    using MessageCB = void (*)(const char* line, void* data);

    // Sets (or with null clears) the callback that receives the importer's diagnostics.
    void setMessageCB(MessageCB cb, void* data) {
        m_messageCB = cb;
        m_messageData = data;
    }

    // Reads the model at `path`. On success `out` is its root group, carrying one
    // reference for the caller; on failure `out` is null and the error is recorded.
    unsigned read(const std::string& path, GxGroup*& out);

    // Counts of the last read: triangles left out for non-finite coordinates, and point and
    // line primitives skipped.
    int droppedTriangles() const { return m_droppedTriangles; }
    int skippedPrimitives() const { return m_skippedPrimitives; }
    // Lines for a person about what the last read left out (STEP and IGES parts and faces).
    const std::vector<std::string>& warnings() const { return m_warnings; }

    // Whether the importer knows the extension of `path` (the case does not matter).
    static bool isExtensionSupported(const std::string& path);

private:
    ProgressCB m_progressCB = nullptr;
    void* m_progressData = nullptr;
    MessageCB m_messageCB = nullptr;
    void* m_messageData = nullptr;
    int m_droppedTriangles = 0;
    int m_skippedPrimitives = 0;
    std::vector<std::string> m_warnings;
};
