#pragma once
// GxTStrip: one triangle strip under construction, as the strip builders grow it.
//
// A strip of n vertices holds n - 2 triangles; triangle k has corners (k, k+1, k+2). With
// the counter-clockwise orientation (the default) even triangles wind counter-clockwise as
// written and odd ones the other way round, which is how a GxTriStripSet reads its strips;
// a clockwise strip is the mirror case. Per vertex the strip records the mesh triangle the
// vertex completes (-1 for a swap vertex, added only so that the strip can turn and giving
// a zero-area triangle), the mesh vertex index, the position and, for the attribute types
// in use, the normal, texture coordinate (u, v, 0) and colour.
//
// reverse() reverses every array and flips the orientation flag. For a strip of odd length
// the flag then describes the reversed strip; for an even length the reversed strip keeps
// its winding and the caller must set the flag (GxTriStripperImpl::combine2TStrips does).
// merge(other) appends other's vertices from its fourth on, after checking that other
// starts with this strip's last three vertices (positions and attributes) and that both
// carry the same orientation flag.
//
// A strip set to triangles only (setTrianglesOnly) records the triangle and vertex index
// arrays but no positions or attributes: the builders use such strips for trial walks.
//
// Errors go to GxErrorState with class "GxWTS"; appends report failed allocations.
//
// Related: GxTriStripperImpl, GxTriStripSet.
#include "toolkit/GxVec.h"
#include "toolkit/GxVec3.h"

class GxTStrip {
public:
    GxTStrip() = default;

    // Empties every array; orientation counter-clockwise. The triangles-only switch stays.
    void reset();
    void setCCW() { m_ccw = 1; }
    void setCW() { m_ccw = 0; }
    // 1 counter-clockwise, 0 clockwise.
    int getOrientation() const { return m_ccw; }

    void setTrianglesOnly(bool on) { m_trianglesOnly = on; }
    bool trianglesOnly() const { return m_trianglesOnly; }

    int length() const { return m_triangles.length(); }

    // Appends a vertex completing triangle t (-1 for a swap vertex) at mesh vertex v.
    unsigned addVertex(int t, int v, const GxVec3f& position) {
        if (m_triangles.length() < m_triangles.capacity() &&
            m_vertexIndices.length() < m_vertexIndices.capacity() &&
            (m_trianglesOnly || m_vertices.length() < m_vertices.capacity())) {
            m_triangles.append(t);  // room for all: cannot fail
            m_vertexIndices.append(v);
            if (!m_trianglesOnly) m_vertices.append(position);
            return 1;
        }
        return addVertexGrowing(t, v, position);
    }
    unsigned addVertex(int t, const GxVec3f& position) { return addVertex(t, -1, position); }
    unsigned addNormal(const GxVec3f& n) { return m_normals.append(n); }
    unsigned addTexCoord(const GxVec3f& uv) { return m_texCoords.append(uv); }
    unsigned addColor(const GxVec3f& c) { return m_colors.append(c); }

    const GxVec<int>& getTriangleArray() const { return m_triangles; }
    const GxVec<int>& getVertexIndexArray() const { return m_vertexIndices; }
    const GxVec<GxVec3f>& getVertexArray() const { return m_vertices; }
    const GxVec<GxVec3f>& getNormalArray() const { return m_normals; }
    const GxVec<GxVec3f>& getTexCoordArray() const { return m_texCoords; }
    const GxVec<GxVec3f>& getColorArray() const { return m_colors; }

    // The triangle of the last vertex ("stripLength >= 1").
    unsigned getLastTriangle(int& t) const;
    // Removes the last element of every array.
    void dropLastTriangle();
    void reverse();
    unsigned copy(const GxTStrip& other);
    unsigned merge(const GxTStrip& other);

    // Whether the last four vertices form a convex, flat quad (the last two triangles lie
    // within `maxAngle` degrees of each other and their shared diagonal lies inside the
    // quad): convex = 1 or 0. A strip of fewer than four vertices, or one ending in a swap
    // vertex, is not such a quad.
    unsigned convexFlatLastQuad(float maxAngle, unsigned& convex) const;
    // Exchanges the diagonal of a strip that is one quad: (a, b, c, d), cut along b-c,
    // becomes (b, d, a, c), cut along a-d, with the same winding and attributes. The
    // triangle array keeps naming the quad's two mesh triangles. Only for strips of exactly
    // four vertices without swap vertices ("stripLength == 4").
    unsigned flipLastQuad();

private:
    unsigned addVertexGrowing(int t, int v, const GxVec3f& position);

    int m_ccw = 1;
    bool m_trianglesOnly = false;
    GxVec<int> m_triangles;
    GxVec<int> m_vertexIndices;
    GxVec<GxVec3f> m_vertices;
    GxVec<GxVec3f> m_normals;
    GxVec<GxVec3f> m_texCoords;
    GxVec<GxVec3f> m_colors;
};
