#pragma once
// GxVertexShape: a shape made of primitives (strips, polylines, point runs) over a vertex
// list, with optional normals, colours (RGB) and texture coordinates.
//
// Each attribute kind has a binding: NoBind (none), PerVertex (one value per vertex, the
// list parallel to the vertex list) or PerPrim (one value per primitive). Vertices are not
// shared between primitives: primitive k owns the next primitiveLength(k) vertices.
// addPrimitive appends one primitive from stride views; a view must hold as many values as
// its binding asks for (the vertex count, 1, or none). A failed append leaves the shape as
// it was.
#include "toolkit/GxShape.h"
#include "toolkit/GxStrideIter.h"
#include "toolkit/GxVec2.h"

class GxVertexShape : public GxTypeDef<GxVertexShape, GxShape> {
public:
    static constexpr const char* kTypeName = "GxVertexShape";
    static constexpr const char* kTypeGUID = "{6D1B3A40-5C2E-4F7A-9E11-0B7C2D4E8A41}";
    static constexpr bool kHasFactory = false;

    enum Binding : unsigned { NoBind = 0, PerVertex = 1, PerPrim = 3 };

    Binding normalBinding() const { return m_normalBinding; }
    Binding texCoordBinding() const { return m_texCoordBinding; }
    Binding colorBinding() const { return m_colorBinding; }
    // Changes the bindings; only allowed while the shape holds no primitive.
    unsigned setBindings(Binding normals, Binding texCoords, Binding colors);

    int numPrimitives() const { return m_primLengths.length(); }
    int numVertices() const { return m_vertices.length(); }
    int primitiveLength(int k) const { return m_primLengths[k]; }
    // Index of the first vertex of each primitive (computed on demand).
    int primitiveStart(int k) const;

    const GxVec<GxVec3f>& vertexList() const { return m_vertices; }
    const GxVec<GxVec3f>& normalList() const { return m_normals; }
    const GxVec<GxVec3f>& colorList() const { return m_colors; }
    const GxVec<GxVec2f>& texCoordList() const { return m_texCoords; }
    const GxVec<int>& primitiveLengths() const { return m_primLengths; }
    // Direct access for code that edits geometry in place (e.g. transforming positions).
    GxVec<GxVec3f>& vertexList() { return m_vertices; }
    GxVec<GxVec3f>& normalList() { return m_normals; }

    // Appends one primitive. Views: vertices (3 floats), normals (3), colours (3),
    // texture coordinates (2).
    virtual unsigned addPrimitive(const GxStrideIter& vertices, const GxStrideIter& normals,
                                  const GxStrideIter& colors, const GxStrideIter& texCoords);
    void clearPrimitives();

    bool _copyComplete() const override { return m_listsCopied && GxShape::_copyComplete(); }

protected:
    GxVertexShape(Binding normals, Binding texCoords, Binding colors)
        : m_normalBinding(normals), m_texCoordBinding(texCoords), m_colorBinding(colors) {}
    GxVertexShape(const GxVertexShape& o);

    // Smallest vertex count of one primitive of this kind.
    virtual int _minPrimitiveLength() const { return 1; }
    GxBox3f _localBBox() const override;

    // Value index of an attribute with the given binding for vertex v of primitive k.
    static int _attrIndex(Binding b, int k, int v) { return b == PerPrim ? k : v; }

private:
    bool checkView(const GxStrideIter& view, Binding binding, int nVerts, int width,
                   const char* what) const;

    Binding m_normalBinding;
    Binding m_texCoordBinding;
    Binding m_colorBinding;
    GxVec<GxVec3f> m_vertices;
    GxVec<GxVec3f> m_normals;
    GxVec<GxVec3f> m_colors;
    GxVec<GxVec2f> m_texCoords;
    GxVec<int> m_primLengths;
    bool m_listsCopied = true;
};
