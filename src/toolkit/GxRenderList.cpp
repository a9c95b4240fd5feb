/*
 * Flattens a scene graph by a depth-first walk. _walk folds each node's applicable transforms,
 * material and texture into the looks its children inherit, keeps the ancestor path for qualified
 * attributes, and stops at shapes. _addShape builds each distinct shape's geometry once through
 * _makeGeometry, caches it by shape address, and records one entry per use. build clears before
 * and after a failed walk, so failure leaves the list empty.
 */
#include "toolkit/GxRenderList.h"

#include <cmath>

#include "toolkit/GxAlloc.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxMaterial.h"
#include "toolkit/GxPointSet.h"
#include "toolkit/GxPolylineSet.h"
#include "toolkit/GxXform.h"

namespace {
const GxVec4f kDefaultColor(0.8f, 0.8f, 0.8f, 1.0f);

unsigned appendVec3(GxVec<float>& list, const GxVec3f& v) {
    return list.append(v[0]) && list.append(v[1]) && list.append(v[2]);
}

unsigned appendColor(GxVec<std::uint8_t>& list, const GxVec3f& c) {
    return list.append(GxRenderList::toByte(c[0])) && list.append(GxRenderList::toByte(c[1])) &&
           list.append(GxRenderList::toByte(c[2])) && list.append(std::uint8_t(255));
}
}  // namespace

// The test is written as !(c > 0) so that NaN and negatives both give 0; otherwise 0.5 gives
// lround(127.5) = 128, and 7 / 255 gives back 7.
std::uint8_t GxRenderList::toByte(float c) {
    if (!(c > 0.0f)) return 0;
    if (c >= 1.0f) return 255;
    return static_cast<std::uint8_t>(std::lround(c * 255.0f));
}

void GxRenderList::clear() {
    m_entries.clear();
    m_geometries.clear();
    m_geometryOf.clear();
    m_path.clear();
}

// Counts per entry, so a shape drawn twice counts twice; lines and points add nothing.
int GxRenderList::numTriangles() const {
    int n = 0;
    for (int i = 0; i < m_entries.length(); ++i) {
        const Geometry& g = *m_geometries[m_entries[i].geometry];
        if (g.kind == Kind::Triangles) n += g.numVertices() / 3;
    }
    return n;
}

unsigned GxRenderList::build(const GxNode& root, int lod) {
    clear();
    Looks top;
    top.color = kDefaultColor;
    if (!_walk(const_cast<GxNode*>(&root), top, lod)) {
        clear();
        return GxErrorState::passOn();
    }
    m_path.clear();
    return 1;
}

bool GxRenderList::_applies(const GxNode& node, int a) const {
    // An unqualified attribute always applies; a qualified one applies only if its qualifier is on
    // the ancestor path, which does not yet hold `node` itself.
    const GxNode* qualifier = node.attributeQualifier(a);
    if (!qualifier) return true;
    for (int i = 0; i < m_path.length(); ++i)
        if (m_path[i] == qualifier) return true;
    return false;
}

unsigned GxRenderList::_walk(GxNode* node, const Looks& inherited, int lod) {
    // The node's own transforms (first outermost), its last applicable material and texture.
    GxMatrix4f local;
    Looks looks = inherited;
    // Later transforms multiply on the left of earlier ones, and a later material or texture
    // overwrites both earlier ones and the inherited looks.
    for (int a = 0; a < node->numAttributes(); ++a) {
        GxAttribute* attr = node->attribute(a);
        if (!_applies(*node, a)) continue;
        if (attr->isOfType(GxXform::classTypeID()))
            local = static_cast<GxXform*>(attr)->matrix() * local;
        else if (attr->isOfType(GxMaterial::classTypeID()))
            looks.color = static_cast<GxMaterial*>(attr)->diffuse();
        else if (attr->isOfType(GxTexture::classTypeID()))
            looks.texture = static_cast<GxTexture*>(attr);
    }
    looks.world = local * inherited.world;
    // Shapes are leaves here: they never join the path and their children are not walked.
    if (node->flags() & GxNode::ShapeFlag) return _addShape(*static_cast<GxShape*>(node), looks);

    if (!m_path.append(node)) return GxErrorState::passOn();
    const int n = node->numChildren();
    int first = 0, last = n - 1;
    // A level-of-detail node walks one child: lod -1 gives 0, and lod 5 with three children gives
    // 2.
    if ((node->flags() & GxNode::LODFlag) && n > 0) {
        first = last = lod < 0 ? 0 : std::min(lod, n - 1);
    }
    for (int i = first; i <= last; ++i)
        if (GxNode* c = node->child(i); c && !_walk(c, looks, lod)) return GxErrorState::passOn();
    m_path.removeLast();
    return 1;
}

unsigned GxRenderList::_addShape(GxShape& shape, const Looks& looks) {
    int index;
    // Every use of a shape shares one cached geometry; only its entry differs.
    auto found = m_geometryOf.find(&shape);
    if (found != m_geometryOf.end()) {
        index = found->second;
    } else {
        std::unique_ptr<Geometry> g(gxNew<Geometry>());
        if (!g)
            return GxErrorState::fail("GxRenderList", "_addShape",
                                      "Allocation failed: g = new Geometry()", 20);
        if (!_makeGeometry(shape, *g)) return GxErrorState::passOn();
        // An empty shape gets no entry and no cache slot, so each of its uses is rebuilt and
        // dropped again.
        if (g->numVertices() == 0) return 1;  // nothing to draw
        index = static_cast<int>(m_geometries.size());
        try {
            m_geometries.push_back(std::move(g));
            m_geometryOf.emplace(&shape, index);
        } catch (const std::bad_alloc&) {
            return GxErrorState::fail("GxRenderList", "_addShape",
                                      "Allocation failed: m_geometries.push_back", 20);
        }
    }
    Entry e;
    e.shape.reset(&shape);
    e.world = looks.world;
    for (int k = 0; k < 4; ++k) e.color[k] = toByte(looks.color[k]);
    e.geometry = index;
    // A texture is kept only for geometry with texture coordinates; otherwise the entry draws
    // untextured.
    if (looks.texture && !m_geometries[index]->texCoords.isEmpty()) e.texture.reset(looks.texture);
    return m_entries.append(std::move(e)) ? 1 : GxErrorState::passOn();
}

unsigned GxRenderList::_makeGeometry(const GxShape& shape, Geometry& g) {
    GxTriIter* raw = shape.triIter();
    // Null from a shape reporting triangles means allocation failed; a shape with no triangles
    // goes on to the line and point path.
    if (!raw && shape.numTriangles() > 0) return GxErrorState::passOn();  // allocation failed
    if (raw) {
        std::unique_ptr<GxTriIter> it(raw);
        unsigned hasNormals, hasTex, hasColors;
        it->bindings(hasNormals, hasTex, hasColors);
        // Three vertices per triangle, three floats each for positions and normals: 10 triangles
        // reserve 90 position floats.
        const int nv = 3 * it->count();
        if (!g.positions.preallocate(3 * nv) || !g.normals.preallocate(3 * nv) ||
            (hasColors && !g.colors.preallocate(4 * nv)) ||
            (hasTex && !g.texCoords.preallocate(2 * nv)))
            return GxErrorState::passOn();
        GxTriCorners t;
        while (it->next(t)) {
            // The unit face normal from the two edges leaving corner 0 serves all three corners
            // when no normals are bound.
            const GxVec3f face =
                (t.vertex[1] - t.vertex[0]).cross(t.vertex[2] - t.vertex[0]).normalized();
            for (int k = 0; k < 3; ++k) {
                if (!appendVec3(g.positions, t.vertex[k]) ||
                    !appendVec3(g.normals, hasNormals ? t.normal[k] : face) ||
                    (hasColors && !appendColor(g.colors, t.color[k])) ||
                    (hasTex && !(g.texCoords.append(t.texCoord[k][0]) &&
                                 g.texCoords.append(t.texCoord[k][1]))))
                    return GxErrorState::passOn();
            }
        }
        return 1;
    }
    const auto* vs = dynamic_cast<const GxVertexShape*>(&shape);
    // Shapes that are neither triangles, polylines nor point sets succeed with empty geometry,
    // which _addShape skips.
    if (!vs) return 1;  // a shape kind the renderer cannot draw
    const bool lines = dynamic_cast<const GxPolylineSet*>(&shape) != nullptr;
    if (!lines && !dynamic_cast<const GxPointSet*>(&shape)) return 1;
    g.kind = lines ? Kind::Lines : Kind::Points;
    g.size = lines ? static_cast<const GxPolylineSet*>(&shape)->lineWidth()
                   : static_cast<const GxPointSet*>(&shape)->pointSize();
    const bool hasColors = vs->colorBinding() != GxVertexShape::NoBind;
    const bool perPrim = vs->colorBinding() == GxVertexShape::PerPrim;
    int v = 0;
    auto emit = [&](int vertex, int prim) {
        // Per-primitive colours are indexed by primitive, per-vertex ones by vertex; v offsets
        // into the vertex list because primitives lie back to back.
        const GxVec3f& c = hasColors ? vs->colorList()[perPrim ? prim : vertex] : GxVec3f();
        return appendVec3(g.positions, vs->vertexList()[vertex]) &&
               (!hasColors || appendColor(g.colors, c));
    };
    for (int k = 0; k < vs->numPrimitives(); ++k) {
        // A polyline of 4 vertices yields segments (0,1), (1,2), (2,3), six vertices in all; 4
        // points give 4.
        const int len = vs->primitiveLength(k);
        for (int i = 0; i < len; ++i) {
            // A polyline becomes segments (i-1, i); points go one by one.
            if (lines && i > 0 && !(emit(v + i - 1, k) && emit(v + i, k)))
                return GxErrorState::passOn();
            if (!lines && !emit(v + i, k)) return GxErrorState::passOn();
        }
        v += len;
    }
    return 1;
}
