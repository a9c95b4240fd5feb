/*
 * Builds and measures a boundary representation kept as flat lists linked by index. Each add
 * method appends one entity and returns its position. Shells, faces, loops and coedges join the
 * last region, shell, face or loop, whose first-child index was taken from the child list's length
 * when it was added. So children must come in top-down order for each parent's children to stay
 * contiguous. getBBox bounds the geometry by sampling vertices, curves and surfaces.
 */
#include "toolkit/GxBrep.h"

namespace {
const char* const kClass = "GxBrep";
// Samples per edge curve and per surface side for the box.
constexpr int kCurveSamples = 32;
constexpr int kSurfaceSamples = 9;

// Narrows double points to float for the float box.
GxVec3f toFloat(const GxVec3d& p) { return GxVec3f(p); }
}  // namespace

// Null when the coedge's loop index, or that loop's face index, is out of range.
const GxBrepFace* GxBrep::faceOf(const GxBrepCoedge& c) const {
    const GxBrepLoop* l = loop(c.loop());
    return l ? face(l->face()) : nullptr;
}

// Widens the box by every vertex and by samples of every stored curve and surface, whether or not
// an edge or face uses them.
unsigned GxBrep::getBBox(GxBox3f& box) const {
    box.makeEmpty();
    for (const GxBrepVertex& v : m_vertices) box.extendBy(toFloat(v.point()));
    for (int i = 0; i < m_xyzCurves.length(); ++i) {
        const GxBrepXYZCurve* c = m_xyzCurves[i];
        double t0, t1;
        c->domain(t0, t1);
        // k runs from 0 to 32 inclusive, so each curve gives 33 points with both domain ends; a
        // domain of [0, 2] is stepped by 0.0625.
        for (int k = 0; k <= kCurveSamples; ++k) {
            GxVec3d p;
            c->evaluate(t0 + (t1 - t0) * k / kCurveSamples, p);
            box.extendBy(toFloat(p));
        }
    }
    for (int i = 0; i < m_surfaces.length(); ++i) {
        const GxBrepSurface* s = m_surfaces[i];
        double u0, u1, v0, v1;
        s->domain(u0, u1, v0, v1);
        // A 9 x 9 grid over the whole parameter rectangle; dividing by 8 puts the last samples
        // exactly on u1 and v1.
        for (int a = 0; a < kSurfaceSamples; ++a)
            for (int b = 0; b < kSurfaceSamples; ++b) {
                GxVec3d p;
                s->evaluate(u0 + (u1 - u0) * a / (kSurfaceSamples - 1),
                            v0 + (v1 - v0) * b / (kSurfaceSamples - 1), p);
                box.extendBy(toFloat(p));
            }
    }
    // A box that no point has widened is reported with code 5.
    if (!box.isValid()) return GxErrorState::fail(kClass, "getBBox", "B-rep has geometry", 5);
    return 1;
}

// Accepts 0 <= index < count; `what` is the condition text reported with code 1.
unsigned GxBrep::checkIndex(int index, int count, const char* method, const char* what) const {
    if (index >= 0 && index < count) return 1;
    return GxErrorState::fail(kClass, method, what, 1);
}

// index is written only after the append succeeds and is the new last position.
unsigned GxBrep::addVertex(const GxVec3d& point, int& index) {
    GxBrepVertex v;
    v.m_point = point;
    if (!m_vertices.append(v)) return GxErrorState::passOn();
    index = m_vertices.length() - 1;
    return 1;
}

// A null curve is refused before anything is stored.
unsigned GxBrep::addXYZCurve(GxBrepXYZCurve* curve, int& index) {
    if (!curve) return GxErrorState::fail(kClass, "addXYZCurve", "curve != NULL", 1);
    if (!m_xyzCurves.append(curve)) return GxErrorState::passOn();
    index = m_xyzCurves.length() - 1;
    return 1;
}

unsigned GxBrep::addUVCurve(GxBrepUVCurve* curve, int& index) {
    if (!curve) return GxErrorState::fail(kClass, "addUVCurve", "curve != NULL", 1);
    if (!m_uvCurves.append(curve)) return GxErrorState::passOn();
    index = m_uvCurves.length() - 1;
    return 1;
}

unsigned GxBrep::addSurface(GxBrepSurface* surface, int& index) {
    if (!surface) return GxErrorState::fail(kClass, "addSurface", "surface != NULL", 1);
    if (!m_surfaces.append(surface)) return GxErrorState::passOn();
    index = m_surfaces.length() - 1;
    return 1;
}

// All three references are checked before the edge is built, so a bad one adds nothing; the edge's
// coedge list is filled later by addCoedge.
unsigned GxBrep::addEdge(int xyzCurve, int startVertex, int endVertex, bool degenerate,
                         int& index) {
    if (!checkIndex(xyzCurve, numXYZCurves(), "addEdge", "xyzCurve is a curve of the B-rep") ||
        !checkIndex(startVertex, numVertices(), "addEdge", "startVertex is a vertex") ||
        !checkIndex(endVertex, numVertices(), "addEdge", "endVertex is a vertex"))
        return 0;
    GxBrepEdge e;
    e.m_curve = xyzCurve;
    e.m_start = startVertex;
    e.m_end = endVertex;
    e.m_degenerate = degenerate;
    if (!m_edges.append(e)) return GxErrorState::passOn();
    index = m_edges.length() - 1;
    return 1;
}

// The region's first shell is the current shell count, so the shells added next, counted by
// addShell, are its own.
unsigned GxBrep::addRegion(int& index) {
    GxBrepRegion r;
    r.m_firstShell = m_shells.length();
    if (!m_regions.append(r)) return GxErrorState::passOn();
    index = m_regions.length() - 1;
    return 1;
}

// The region's shell count rises only after the shell is stored, so a failed append leaves every
// count unchanged.
unsigned GxBrep::addShell(bool closed, int& index) {
    if (m_regions.isEmpty()) return GxErrorState::fail(kClass, "addShell", "a region first", 1);
    GxBrepShell s;
    s.m_region = m_regions.length() - 1;
    s.m_firstFace = m_faces.length();
    s.m_closed = closed;
    if (!m_shells.append(s)) return GxErrorState::passOn();
    ++m_regions.last().m_numShells;
    index = m_shells.length() - 1;
    return 1;
}

// Needs a shell to join and a valid surface index before the face is built.
unsigned GxBrep::addFace(int surface, bool reversed, int& index) {
    if (m_shells.isEmpty()) return GxErrorState::fail(kClass, "addFace", "a shell first", 1);
    if (!checkIndex(surface, numSurfaces(), "addFace", "surface is a surface of the B-rep"))
        return 0;
    GxBrepFace f;
    f.m_shell = m_shells.length() - 1;
    f.m_surface = surface;
    f.m_reversed = reversed;
    f.m_firstLoop = m_loops.length();
    if (!m_faces.append(f)) return GxErrorState::passOn();
    ++m_shells.last().m_numFaces;
    index = m_faces.length() - 1;
    return 1;
}

unsigned GxBrep::addLoop(bool outer, int& index) {
    if (m_faces.isEmpty()) return GxErrorState::fail(kClass, "addLoop", "a face first", 1);
    GxBrepLoop l;
    l.m_face = m_faces.length() - 1;
    l.m_outer = outer;
    l.m_firstCoedge = m_coedges.length();
    if (!m_loops.append(l)) return GxErrorState::passOn();
    ++m_faces.last().m_numLoops;
    index = m_loops.length() - 1;
    return 1;
}

// A uvCurve of -1 means no trim curve and skips that check.
unsigned GxBrep::addCoedge(int edge, bool xyzReversed, int uvCurve, int& index) {
    if (m_loops.isEmpty()) return GxErrorState::fail(kClass, "addCoedge", "a loop first", 1);
    if (!checkIndex(edge, numEdges(), "addCoedge", "edge is an edge of the B-rep")) return 0;
    if (uvCurve != -1 &&
        !checkIndex(uvCurve, numUVCurves(), "addCoedge", "uvCurve is -1 or a trim curve"))
        return 0;
    GxBrepCoedge c;
    c.m_loop = m_loops.length() - 1;
    c.m_edge = edge;
    c.m_reversed = xyzReversed;
    c.m_uvCurve = uvCurve;
    GxBrepEdge& e = m_edges[edge];
    // The edge's coedge list is grown before the coedge is appended, so once the coedge is stored
    // the edge can always list it and the two lists stay in step.
    if (!e.m_coedges.preallocate(e.m_coedges.length() + 1) || !m_coedges.append(c))
        return GxErrorState::passOn();
    e.m_coedges.append(m_coedges.length() - 1);
    ++m_loops.last().m_numCoedges;
    index = m_coedges.length() - 1;
    return 1;
}
