#pragma once
// GxBrep: the boundary representation of one part: its topology (regions, shells, faces,
// loops, coedges, edges, vertices) and its geometry (space curves, trim curves in parameter
// space, surfaces), as plain data with evaluation. Every curve and surface is a NURBS.
//
// Layout. Each kind of entity lives in one list and is referred to by index (-1: none).
// The children of a region, shell, face and loop sit together in the next list down, so
// "shell k of region r" is shell(region(r)->shellIndex(k)), and a shell's faces have the
// global indices firstFace() .. firstFace() + numFaces() - 1. Edges are shared: each lists
// the coedges that use it. Accessors return null for an index out of range.
//
// Building. A reader builds a B-rep top down: addRegion, then its shells (addShell adds to
// the last region), each shell's faces (addFace: to the last shell), each face's loops
// (addLoop: to the last face) and each loop's coedges (addCoedge: to the last loop). Edges,
// vertices, curves and surfaces are added on their own, before the coedges and faces that
// refer to them; every reference is checked (code 1) when it is added.
//
// Kernel. A B-rep read from a modelling kernel carries that kernel (GxBrepKernel), which
// meshes its trimmed faces exactly; a B-rep built by hand has none, and the tessellator then
// meshes faces from the NURBS data alone. The B-rep holds a reference to its kernel.
//
// @warning A GxBrep is not changed once a part hands it out; share it by reference.
// @sa GxBrepTessellator, GxBrepKernel, GxRQBrep, LmPartNode
#include "toolkit/GxAutoPtrVec.h"
#include "toolkit/GxBox3f.h"
#include "toolkit/GxBrepCoedge.h"
#include "toolkit/GxBrepEdge.h"
#include "toolkit/GxBrepFace.h"
#include "toolkit/GxBrepKernel.h"
#include "toolkit/GxBrepLoop.h"
#include "toolkit/GxBrepRegion.h"
#include "toolkit/GxBrepShell.h"
#include "toolkit/GxBrepSurface.h"
#include "toolkit/GxBrepUVCurve.h"
#include "toolkit/GxBrepVertex.h"
#include "toolkit/GxBrepXYZCurve.h"

class GxBrep : public GxTypeDef<GxBrep, GxBase> {
public:
    static constexpr const char* kTypeName = "GxBrep";
    static constexpr const char* kTypeGUID = "{6D1B3A40-5C2E-4F7A-9E11-0B7C2D4E8B10}";
    static constexpr bool kHasFactory = true;

    GxBrep() = default;
    // Shares the curves, surfaces and kernel of `o`; copies the topology.
    GxBrep(const GxBrep& o) = default;

    int numRegions() const { return m_regions.length(); }
    int numShells() const { return m_shells.length(); }
    int numFaces() const { return m_faces.length(); }
    int numLoops() const { return m_loops.length(); }
    int numCoedges() const { return m_coedges.length(); }
    int numEdges() const { return m_edges.length(); }
    int numVertices() const { return m_vertices.length(); }
    int numXYZCurves() const { return m_xyzCurves.length(); }
    int numUVCurves() const { return m_uvCurves.length(); }
    int numSurfaces() const { return m_surfaces.length(); }

    const GxBrepRegion* region(int i) const { return at(m_regions, i); }
    const GxBrepShell* shell(int i) const { return at(m_shells, i); }
    const GxBrepFace* face(int i) const { return at(m_faces, i); }
    const GxBrepLoop* loop(int i) const { return at(m_loops, i); }
    const GxBrepCoedge* coedge(int i) const { return at(m_coedges, i); }
    const GxBrepEdge* edge(int i) const { return at(m_edges, i); }
    const GxBrepVertex* vertex(int i) const { return at(m_vertices, i); }
    GxBrepXYZCurve* xyzCurve(int i) const {
        return i >= 0 && i < numXYZCurves() ? m_xyzCurves[i] : nullptr;
    }
    GxBrepUVCurve* uvCurve(int i) const {
        return i >= 0 && i < numUVCurves() ? m_uvCurves[i] : nullptr;
    }
    GxBrepSurface* surface(int i) const {
        return i >= 0 && i < numSurfaces() ? m_surfaces[i] : nullptr;
    }

    // Shortcuts along the references (null where a reference is -1 or out of range).
    const GxBrepEdge* edgeOf(const GxBrepCoedge& c) const { return edge(c.edgeIndex()); }
    GxBrepXYZCurve* xyzCurveOf(const GxBrepEdge& e) const { return xyzCurve(e.xyzCurveIndex()); }
    GxBrepUVCurve* uvCurveOf(const GxBrepCoedge& c) const { return uvCurve(c.uvCurveIndex()); }
    GxBrepSurface* surfaceOf(const GxBrepFace& f) const { return surface(f.surfaceIndex()); }
    // The face a coedge bounds (through its loop).
    const GxBrepFace* faceOf(const GxBrepCoedge& c) const;
    // Global index of a face / coedge record of this B-rep, or -1 if it is not one of its own.
    int indexOf(const GxBrepFace& f) const { return indexIn(m_faces, &f); }
    int indexOf(const GxBrepCoedge& c) const { return indexIn(m_coedges, &c); }
    int indexOf(const GxBrepLoop& l) const { return indexIn(m_loops, &l); }
    int indexOf(const GxBrepEdge& e) const { return indexIn(m_edges, &e); }

    // The box of the B-rep's geometry in model units: its vertices, its edge curves and its
    // face surfaces, sampled (a surface over the parameter rectangle its face uses, so a
    // trimmed face may widen the box a little). Fails (code 5) for a B-rep without geometry.
    unsigned getBBox(GxBox3f& box) const;

    // Building (see the class comment). Each returns the new entity's index through `index`.
    unsigned addVertex(const GxVec3d& point, int& index);
    unsigned addXYZCurve(GxBrepXYZCurve* curve, int& index);
    unsigned addUVCurve(GxBrepUVCurve* curve, int& index);
    unsigned addSurface(GxBrepSurface* surface, int& index);
    unsigned addEdge(int xyzCurve, int startVertex, int endVertex, bool degenerate, int& index);
    unsigned addRegion(int& index);
    unsigned addShell(bool closed, int& index);
    unsigned addFace(int surface, bool reversed, int& index);
    unsigned addLoop(bool outer, int& index);
    unsigned addCoedge(int edge, bool xyzReversed, int uvCurve, int& index);

    GxBrepKernel* kernel() const { return m_kernel.get(); }
    void setKernel(GxBrepKernel* kernel) { m_kernel.reset(kernel); }

private:
    template <class T>
    static const T* at(const GxVec<T>& v, int i) {
        return i >= 0 && i < v.length() ? &v[i] : nullptr;
    }
    template <class T>
    static int indexIn(const GxVec<T>& v, const T* p) {
        if (v.isEmpty() || p < v.data() || p >= v.data() + v.length()) return -1;
        return static_cast<int>(p - v.data());
    }
    unsigned checkIndex(int index, int count, const char* method, const char* what) const;

    GxVec<GxBrepRegion> m_regions;
    GxVec<GxBrepShell> m_shells;
    GxVec<GxBrepFace> m_faces;
    GxVec<GxBrepLoop> m_loops;
    GxVec<GxBrepCoedge> m_coedges;
    GxVec<GxBrepEdge> m_edges;
    GxVec<GxBrepVertex> m_vertices;
    GxAutoPtrVec<GxBrepXYZCurve> m_xyzCurves;
    GxAutoPtrVec<GxBrepUVCurve> m_uvCurves;
    GxAutoPtrVec<GxBrepSurface> m_surfaces;
    GxAutoPtr<GxBrepKernel> m_kernel;
};
