/*
 * Indexes each shape once and answers ray queries from that index. _index walks the triangles,
 * storing per triangle its primitive, corner vertex indices and unit face normal, then builds the
 * bounding hierarchy; pick takes the hierarchy's nearest hit and looks up those arrays and colours
 * by its triangle number.
 */
#include "toolkit/GxShapePicker.h"

#include "toolkit/GxAlloc.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxLimits.h"
#include "toolkit/GxVertexShape.h"

unsigned GxShapePicker::_index(const GxShape& shape, ShapeIndex*& out) {
    auto found = m_index.find(&shape);
    if (found != m_index.end()) {
        out = found->second.get();
        return 1;
    }
    std::unique_ptr<ShapeIndex> index(gxNew<ShapeIndex>());
    if (!index)
        return GxErrorState::fail("GxShapePicker", "_index",
                                  "Allocation failed: index = new ShapeIndex", 20);
    // The index holds a reference to the shape, keeping it alive, so its address stays a valid map
    // key while indexed.
    index->shape.reset(const_cast<GxShape*>(&shape));
    if (GxTriIter* raw = shape.triIter()) {
        std::unique_ptr<GxTriIter> it(raw);
        const int n = it->count();
        if (!index->primitive.preallocate(n) || !index->corners.preallocate(3 * n) ||
            !index->normals.preallocate(n))
            return GxErrorState::passOn();
        GxTriCorners t;
        while (it->next(t)) {
            GxVec3f normal = (t.vertex[1] - t.vertex[0]).cross(t.vertex[2] - t.vertex[0]);
            normal.normalize();
            if (!index->primitive.append(t.primitiveIndex) || !index->normals.append(normal))
                return GxErrorState::passOn();
            for (int k = 0; k < 3; ++k)
                if (!index->corners.append(t.vertexIndex[k])) return GxErrorState::passOn();
        }
        // pick uses the hierarchy's triangle numbers as indices into these per-triangle arrays.
        if (!index->hierarchy.build(*it)) return GxErrorState::passOn();
    } else if (shape.numTriangles() > 0) {
        return GxErrorState::passOn();  // the iterator's allocation failed
    }
    // Shapes without triangles are cached here too; the pointer taken before the move still names
    // the object the map now owns.
    out = index.get();
    try {
        m_index.emplace(&shape, std::move(index));
    } catch (const std::bad_alloc&) {
        return GxErrorState::fail("GxShapePicker", "_index", "Allocation failed: m_index.emplace",
                                  20);
    }
    return 1;
}

unsigned GxShapePicker::_colorsOf(const GxShape& shape, const ShapeIndex& index, int triangle,
                                  GxVec<GxVec4f>& colors) {
    colors.clear();
    const auto* vs = dynamic_cast<const GxVertexShape*>(&shape);
    if (!vs || vs->colorBinding() == GxVertexShape::NoBind) return 1;
    const GxVec<GxVec3f>& list = vs->colorList();
    auto append = [&](int i) {
        // Out-of-range indices are skipped, so the list may hold fewer colours than the binding
        // implies.
        if (i < 0 || i >= list.length()) return 1u;
        return colors.append(GxVec4f(list[i][0], list[i][1], list[i][2], 1.0f));
    };
    // Per-primitive binding gives one colour from the triangle's primitive; otherwise its three
    // corner vertex indices give three.
    if (vs->colorBinding() == GxVertexShape::PerPrim)
        return append(index.primitive[triangle]) ? 1 : GxErrorState::passOn();
    for (int k = 0; k < 3; ++k)
        if (!append(index.corners[3 * triangle + k])) return GxErrorState::passOn();
    return 1;
}

unsigned GxShapePicker::pick(const GxShape& shape, const GxRay3f& ray, bool& hit,
                             GxPickPoint& pick) {
    // Cleared first, and set only after colours succeed, so a miss or failure reports no hit and
    // leaves pick's old contents.
    hit = false;
    ShapeIndex* index = nullptr;
    if (!_index(shape, index)) return GxErrorState::passOn();
    GxBBHierRayHit h;
    // The interval from 0 to the largest float covers the whole forward ray; a miss is success
    // with hit false.
    if (!index->hierarchy.rayNearest(ray, 0.0f, GxLimits::floatMax, h)) return 1;
    if (!_colorsOf(shape, *index, h.triangle, pick.colors)) return GxErrorState::passOn();
    hit = true;
    pick.point = h.point;
    pick.distance = h.distance;
    pick.triangle = h.triangle;
    pick.primitive = index->primitive[h.triangle];
    pick.normal = index->normals[h.triangle];
    return 1;
}
