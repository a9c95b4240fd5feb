#pragma once
// GxCadReader: reads STEP (.step, .stp) and IGES (.iges, .igs) files into a scene graph of
// parts that carry their B-reps, through OpenCASCADE's XDE readers.
//
// The file's assembly structure becomes groups: an assembly is a GxGroup named after it,
// each of its components a GxGroup (the component's name, or the referred part's) with the
// component's placement as a GxXform. Each part (a shape that is no assembly) becomes one
// LmPartNode named after it, built once and shared by every component that places it. A
// part's children are its display shapes: one GxTriStripSet with per-vertex normals, meshed
// with BRepMesh_IncrementalMesh at the reader's tolerances (setTessParams; by default 20
// degrees and a chordal tolerance of 0.5 % of the part's size). The part's surface colour
// from the file becomes a GxMaterial (diffuse colour) on the part node. The part's B-rep is
// loaded on demand through a GxOcctBrepSource installed on it (LmPartNode::ensureBrep);
// geometry is in millimetres (the reader's unit, whatever the file's), and the part metadata
// says "Millimeters".
//
// Bad input: a file the STEP or IGES reader cannot parse (corrupt or truncated) fails with
// "cannot read 'PATH': not a valid STEP file (corrupt or truncated)" (or IGES), code 1; a
// file whose shapes hold no face fails with "empty model: 'PATH' holds no solids or faces".
// So does a file that loads with a failure (an incomplete entity, a reference to a missing
// entity or one of the wrong type), and an IGES file that is not laid out as 80-column
// cards (the message then says which line or count breaks it): OpenCASCADE's translation
// and IGES parser trust both and crash on such files.
// A part without faces, or whose faces all fail to mesh, is skipped, and a part some of
// whose faces fail to mesh keeps the rest; each such case adds a line to warnings().
// OpenCASCADE exceptions are caught and reported as failures (code 5); OpenCASCADE's own
// console messages are kept off the standard streams during the read.
//
// @warning OpenCASCADE's message printers are process-wide; while a read runs, other threads'
// OpenCASCADE messages are silenced too.
// @sa GxModelReader (which hands these extensions here, through GxCadModule), GxOcctBrepSource,
// LmPartNode
#include <string>
#include <vector>

#include "toolkit/GxBrepTessParams.h"
#include "toolkit/GxGroup.h"

class GxCadReader {
public:
    using ProgressCB = bool (*)(float fraction, const char* stage, void* data);

    GxCadReader();

    // Whether `path` names a STEP or IGES file by its extension (any case).
    static bool isCadExtension(const std::string& path);

    void setTessParams(const GxBrepTessParams& params) { m_params = params; }
    const GxBrepTessParams& tessParams() const { return m_params; }
    void setProgressCB(ProgressCB cb, void* data) {
        m_progressCB = cb;
        m_progressData = data;
    }

    // Reads the file; `out` is the root group (named after the file) with one reference.
    unsigned read(const std::string& path, GxGroup*& out);

    // A read with default settings, in the form GxCadModule expects of a reader.
    static unsigned readFile(const char* path, ProgressCB cb, void* cbData, GxGroup*& out,
                             std::vector<std::string>& warnings);

    // Parts skipped and faces left out by the last read, one line each.
    const std::vector<std::string>& warnings() const { return m_warnings; }
    int numParts() const { return m_numParts; }

private:
    GxBrepTessParams m_params;
    ProgressCB m_progressCB = nullptr;
    void* m_progressData = nullptr;
    std::vector<std::string> m_warnings;
    int m_numParts = 0;
};
