/*
 * Walks the triangles of a triangle strip set one at a time. It keeps a cursor of three parts: the
 * current strip, the offset of that strip's first vertex in the shared vertex list, and the
 * triangle number within the strip. next() moves the cursor forward and skips strips that are used
 * up. It swaps the first two corners of odd triangles and then fills in positions and bound
 * attributes from the strip set's lists. reset() puts the cursor back to the same start as a new
 * iterator.
 */
#include "toolkit/GxTriStripIter.h"

#include "toolkit/GxTriStripSet.h"

GxTriStripIter::GxTriStripIter(const GxTriStripSet& strips)
    : m_strips(strips), m_count(strips.numTriangles()) {}

// Each flag is 1 when the attribute is bound at all, whether per vertex or per strip, and 0
// otherwise.
void GxTriStripIter::bindings(unsigned& normals, unsigned& texCoords, unsigned& colors) const {
    normals = m_strips.normalBinding() != GxVertexShape::NoBind;
    texCoords = m_strips.texCoordBinding() != GxVertexShape::NoBind;
    colors = m_strips.colorBinding() != GxVertexShape::NoBind;
}

void GxTriStripIter::reset() {
    m_prim = 0;
    m_primStart = 0;
    m_k = -1;
}

bool GxTriStripIter::next(GxTriCorners& tri) {
    const int nPrims = m_strips.numPrimitives();
    ++m_k;
    // A strip of length L holds L-2 triangles, so k is valid while k+2 < L. Strips shorter than 3
    // are also skipped. With lengths 4 and 3, k=0,1 use strip 0, then k=2 moves on to primStart 4
    // with k=0, and the next step ends the walk.
    while (m_prim < nPrims && m_k + 2 >= m_strips.primitiveLength(m_prim)) {
        m_primStart += m_strips.primitiveLength(m_prim);
        ++m_prim;
        m_k = 0;
    }
    if (m_prim >= nPrims) return false;

    const bool odd = (m_k & 1) != 0;
    // Odd triangles swap their first two corners to keep the strip's winding, so k=1 gives local
    // corners (2,1,3).
    const int local[3] = {odd ? m_k + 1 : m_k, odd ? m_k : m_k + 1, m_k + 2};
    const auto nb = m_strips.normalBinding(), cb = m_strips.colorBinding(),
               tb = m_strips.texCoordBinding();
    for (int c = 0; c < 3; ++c) {
        const int v = m_primStart + local[c];
        tri.vertexIndex[c] = v;
        tri.vertex[c] = m_strips.vertexList()[v];
        // A per-strip binding takes the attribute by strip number; a per-vertex binding takes it
        // by the vertex's global index.
        if (nb != GxVertexShape::NoBind)
            tri.normal[c] = m_strips.normalList()[nb == GxVertexShape::PerPrim ? m_prim : v];
        if (cb != GxVertexShape::NoBind)
            tri.color[c] = m_strips.colorList()[cb == GxVertexShape::PerPrim ? m_prim : v];
        if (tb != GxVertexShape::NoBind)
            tri.texCoord[c] = m_strips.texCoordList()[tb == GxVertexShape::PerPrim ? m_prim : v];
    }
    tri.primitiveIndex = m_prim;
    return true;
}
