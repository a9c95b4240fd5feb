/*
 * Keeps a shape's primitives as parallel attribute lists plus one length per primitive, with
 * vertices stored back to back in primitive order. addPrimitive checks every view against the
 * current bindings before changing anything, reserves room in all five lists, and only then
 * appends, so a failure leaves the lists as they were. primitiveStart recovers a primitive's
 * offset by summing the lengths before it. setBindings works only while the shape is empty. The
 * copy constructor records in m_listsCopied whether every list copied, and _copyComplete reports
 * it.
 */
#include "toolkit/GxVertexShape.h"

#include <algorithm>
#include <string>

#include "toolkit/GxErrorState.h"

GxVertexShape::GxVertexShape(const GxVertexShape& o)
    : GxTypeDef(o),
      m_normalBinding(o.m_normalBinding),
      m_texCoordBinding(o.m_texCoordBinding),
      m_colorBinding(o.m_colorBinding) {
    // The && chain stops at the first failed copyFrom, so later lists are not attempted; the false
    // flag is what _copyComplete reports.
    m_listsCopied = m_vertices.copyFrom(o.m_vertices) && m_normals.copyFrom(o.m_normals) &&
                    m_colors.copyFrom(o.m_colors) && m_texCoords.copyFrom(o.m_texCoords) &&
                    m_primLengths.copyFrom(o.m_primLengths);
}

unsigned GxVertexShape::setBindings(Binding normals, Binding texCoords, Binding colors) {
    // Existing attribute lists were filled for the old bindings (for example one colour per
    // vertex), so rebinding them afterwards would make their lengths disagree with the new
    // binding.
    if (numPrimitives() > 0)
        return GxErrorState::fail("GxVertexShape", "setBindings", "numPrimitives() == 0", 1);
    m_normalBinding = normals;
    m_texCoordBinding = texCoords;
    m_colorBinding = colors;
    return 1;
}

// Runs in linear time in k, because no offsets are stored. With lengths {3, 4, 2},
// primitiveStart(2) is 3 + 4 = 7. k must lie in 0..numPrimitives().
int GxVertexShape::primitiveStart(int k) const {
    int start = 0;
    for (int i = 0; i < k; ++i) start += m_primLengths[i];
    return start;
}

bool GxVertexShape::checkView(const GxStrideIter& view, Binding binding, int nVerts, int width,
                              const char* what) const {
    // The value count the binding asks for: PerVertex needs one per vertex, PerPrim exactly one,
    // and any other binding none. For 4 vertices and PerPrim, the view must hold 1 value.
    const int expected = binding == PerVertex ? nVerts : binding == PerPrim ? 1 : 0;
    // A NoBind view is accepted whatever it holds, and its values are never read. A view wider
    // than needed also passes.
    if (binding == NoBind || (view.count() == expected && view.width() >= width)) return true;
    const std::string msg = std::string(what) + ".count() matches the binding";
    return GxErrorState::fail("GxVertexShape", "addPrimitive", msg.c_str(), 1);
}

unsigned GxVertexShape::addPrimitive(const GxStrideIter& vertices, const GxStrideIter& normals,
                                     const GxStrideIter& colors, const GxStrideIter& texCoords) {
    const int n = vertices.count();
    // _minPrimitiveLength is virtual, so subclasses can require longer primitives; the base
    // requires 1.
    if (n < _minPrimitiveLength())
        return GxErrorState::fail("GxVertexShape", "addPrimitive",
                                  "vertices.count() >= minimum length", 1);
    // All checks run before any list is touched. checkView reports its own failure, so a false
    // result only needs passing back.
    if (vertices.width() < 3 || !checkView(normals, m_normalBinding, n, 3, "normals") ||
        !checkView(colors, m_colorBinding, n, 3, "colors") ||
        !checkView(texCoords, m_texCoordBinding, n, 2, "texCoords"))
        return 0;

    // Under PerPrim this is 1, because checkView has already required count() == 1.
    const int nNormals = m_normalBinding == NoBind ? 0 : normals.count();
    const int nColors = m_colorBinding == NoBind ? 0 : colors.count();
    const int nTex = m_texCoordBinding == NoBind ? 0 : texCoords.count();
    // Reserve everything first so that the append itself cannot fail half way; lists grow
    // by doubling, so that a shape built one primitive at a time costs linear time.
    auto grow = [](auto& list, int extra) {
        const int needed = list.length() + extra;
        // With capacity 8, length 7 and extra 4, needed is 11, so the list is preallocated to
        // max(11, 16) = 16.
        return needed <= list.capacity() || list.preallocate(std::max(needed, 2 * list.capacity()));
    };
    // If a later list fails to grow, the earlier ones only gained capacity, not elements, so the
    // shape's contents are unchanged.
    if (!grow(m_vertices, n) || !grow(m_normals, nNormals) || !grow(m_colors, nColors) ||
        !grow(m_texCoords, nTex) || !grow(m_primLengths, 1))
        return GxErrorState::passOn();
    for (int i = 0; i < n; ++i) m_vertices.append(GxVec3f(vertices[i]));
    for (int i = 0; i < nNormals; ++i) m_normals.append(GxVec3f(normals[i]));
    for (int i = 0; i < nColors; ++i) m_colors.append(GxVec3f(colors[i]));
    for (int i = 0; i < nTex; ++i) m_texCoords.append(GxVec2f(texCoords[i]));
    // The length goes in last, so numPrimitives() changes only after every attribute is in place.
    m_primLengths.append(n);
    return 1;
}

// Bindings are kept. Once the shape is empty again, setBindings is allowed.
void GxVertexShape::clearPrimitives() {
    m_vertices.clear();
    m_normals.clear();
    m_colors.clear();
    m_texCoords.clear();
    m_primLengths.clear();
}

// Only positions count; normals and texture coordinates do not affect the box. An empty shape
// returns a default-constructed box.
GxBox3f GxVertexShape::_localBBox() const {
    GxBox3f box;
    for (const GxVec3f& p : m_vertices) box.extendBy(p);
    return box;
}
