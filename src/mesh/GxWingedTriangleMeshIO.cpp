// GxWingedTriangleMesh: import of triangle and strip sets, export of parts, and the
// attribute values a triangle's corners carry.
#include <algorithm>

#include "mesh/GxWingedTriangleMesh.h"
#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxTriSet.h"
#include "toolkit/GxTriStripSet.h"

namespace {

// Squared-length floor for an averaged corner normal. At or below it the two normals have
// cancelled out, for example (0,0,1) and (0,0,-1) average to zero, and triangleAllAttrCC uses a
// fallback direction instead.
constexpr float kNormalAverageMin2 = 1e-5f;

}  // namespace

// ---------------------------------------------------------------------------------------
// Import

unsigned GxWingedTriangleMesh::import(GxTriSet* pTS) { return import(&pTS, 1); }

// The default hook succeeds. import calls it last, after every set is added and the epsilon is
// updated, so an override sees the finished mesh. Returning 0 makes import pass the error on.
unsigned GxWingedTriangleMesh::importHook(GxTriSet**, int) { return 1; }

// Checks the arguments and every set pointer before any set is added, so a null entry fails with
// the mesh unchanged. If a set fails part way, the sets before it stay in the mesh. Import is
// refused while a part export is under way, that is while currExportedPartIndex is not -1.
unsigned GxWingedTriangleMesh::import(GxTriSet** ppTS, int nTriSets) {
    static const char* const kMethod = "import( GxTriSet**, GxInt32 )";
    if (ppTS == nullptr) return GxErrorState::fail("GxWtm", kMethod, "ppTS != NULL", 1);
    if (nTriSets <= 0) return GxErrorState::fail("GxWtm", kMethod, "nTriSets > 0", 1);
    if (currExportedPartIndex != -1)
        return GxErrorState::fail("GxWtm", kMethod, "this->currExportedPartIndex == -1", 5);
    for (int i = 0; i < nTriSets; ++i)
        if (ppTS[i] == nullptr) return GxErrorState::fail("GxWtm", kMethod, "ppTS[i] != NULL", 1);

    for (int i = 0; i < nTriSets; ++i)
        if (!importSet(*ppTS[i])) return GxErrorState::passOn();
    // The epsilon is recomputed once after all sets, from the grown point box, not once per set.
    if (!updateEpsilon()) return GxErrorState::passOn();
    if (!importHook(ppTS, nTriSets)) return GxErrorState::passOn();
    return 1;
}

// Rejects corners whose indices are out of range or repeated, such as {0,0,1}, and corners whose
// positions are equal. Distinct collinear corners still pass.
bool GxWingedTriangleMesh::importableTriangle(const GxVec<GxVec3f>& vertices, int i0, int i1,
                                              int i2) {
    const int n = vertices.length();
    if (i0 < 0 || i1 < 0 || i2 < 0 || i0 >= n || i1 >= n || i2 >= n) return false;
    if (i0 == i1 || i1 == i2 || i0 == i2) return false;
    return vertices[i0] != vertices[i1] && vertices[i1] != vertices[i2] &&
           vertices[i0] != vertices[i2];
}

// Appends every vertex of the set as a new point, even vertices no kept triangle uses. It then
// adds each importable triangle with its corner attributes. Last, it records the set as one new
// part by appending the triangle and edge counts to the part start lists. Attributes are indexed
// per index-list entry, not per vertex: normals[k + c] belongs to corner c of the triangle that
// starts at index k.
unsigned GxWingedTriangleMesh::importSet(GxTriSet& ts) {
    // Uses the same method name as the public import, so errors raised here are reported under it.
    static const char* const kMethod = "import( GxTriSet**, GxInt32 )";
    unsigned setNormals = 0, setTexCoords = 0, setColors = 0;
    ts.bindings(setNormals, setTexCoords, setColors);
    const GxVec<int>& indices = ts.indexList();
    const GxVec<GxVec3f>& vertices = ts.vertexList();
    const GxVec<GxVec3f>& normals = ts.normalVecList();
    const GxVec<GxVec2f>& texCoords = ts.texCoordList();
    const GxVec<GxVec3f>& colors = ts.colorList();
    const int nIndex = indices.length();
    const int nVertex = vertices.length();
    // A bound list shorter than the index list is treated as absent.
    const bool hasNormals = setNormals && normals.length() >= nIndex;
    const bool hasTexCoords = setTexCoords && texCoords.length() >= nIndex;
    const bool hasColors = setColors && colors.length() >= nIndex;

    // Vertex i of the set becomes point base + i.
    const int base = vPoint.length();
    if (!appendPoints(nVertex)) return GxErrorState::passOn();
    for (int i = 0; i < nVertex; ++i) vPoint[base + i].position = vertices[i];
    // vVertex is only ever grown here, so it keeps at least one entry per point.
    if (vVertex.length() < base + nVertex && !vVertex.setLength(base + nVertex))
        return GxErrorState::passOn();

    // One or two trailing indices are dropped, both by this division and by the loop bound k + 2 <
    // nIndex.
    const long long nTris = nIndex / 3;
    // Reserves 1.2 edges per triangle plus vertex, computed in 64 bits and then capped at the int
    // maximum. Example: 1000 triangles and 600 vertices reserve 1920 edges.
    const long long nEdges = (nTris + nVertex) * 12 / 10;
    if (!vTriangle.preallocate(static_cast<int>(vTriangle.length() + nTris)))
        return GxErrorState::fail("GxWtm", kMethod, "vTriangle.preallocate(nTris)", 20);
    const int edgeRoom = static_cast<int>(std::min<long long>(vEdge.length() + nEdges, 0x7fffffff));
    if (!vEdge.preallocate(edgeRoom))
        return GxErrorState::fail("GxWtm", kMethod, "vEdge.preallocate(nEdges)", 20);
    // Per-edge attribute lists are reserved only for the attribute types the mesh stores.
    for (int a = 0; a < kAttrTypes; ++a)
        if (m_attrStored[a] && !vEdgeAttr[a].preallocate(edgeRoom))
            return GxErrorState::fail("GxWtm", kMethod, "vEdge.preallocate(nEdges)", 20);

    // The new points start without edges, so the open-side index sees every edge they get.
    bool fresh = true;
    // The scan stops at the first new point that already has edges.
    for (int i = base; i < base + nVertex && fresh; ++i) fresh = vVertex[i].edgeList.length() == 0;
    // The destructor ends the open-side index on every way out of this method, including the early
    // error returns.
    struct IndexScope {
        GxWingedTriangleMesh& mesh;
        ~IndexScope() { mesh._endOpenSides(); }
    } indexScope{*this};
    // The open-side index is started, from the current edge count, only when every new point has
    // no edges. Otherwise triangles are added without it.
    if (fresh) _beginOpenSides(vEdge.length());

    const bool bindN = isBound(GxWTMPoint::ATTR_NORMAL);
    const bool bindT = isBound(GxWTMPoint::ATTR_TEXCOORD);
    const bool bindC = isBound(GxWTMPoint::ATTR_COLOR);
    // These arrays are reused for every triangle. pointAddAttr fills attrIndex with each corner's
    // index into its point's attribute list.
    GxVec3f aavAttr[kAttrTypes][3];
    int attrIndex[kAttrTypes][3] = {{-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}};
    for (int k = 0; k + 2 < nIndex; k += 3) {
        const int i0 = indices[k], i1 = indices[k + 1], i2 = indices[k + 2];
        if (!importableTriangle(vertices, i0, i1, i2)) continue;
        for (int c = 0; c < 3; ++c) {
            // Defaults when the set lacks a bound attribute: normal +Z, texture coordinate (0,0)
            // and white color. Texture coordinates get a zero third component, so all attribute
            // types share GxVec3f.
            if (bindN)
                aavAttr[GxWTMPoint::ATTR_NORMAL][c] =
                    hasNormals ? normals[k + c] : GxVec3f(0.0f, 0.0f, 1.0f);
            if (bindT)
                aavAttr[GxWTMPoint::ATTR_TEXCOORD][c] =
                    hasTexCoords ? GxVec3f(texCoords[k + c][0], texCoords[k + c][1], 0.0f)
                                 : GxVec3f();
            if (bindC)
                aavAttr[GxWTMPoint::ATTR_COLOR][c] =
                    hasColors ? colors[k + c] : GxVec3f(1.0f, 1.0f, 1.0f);
        }
        // triangleCreate without the checks made above.
        const int corners[3] = {i0 + base, i1 + base, i2 + base};
        // Each corner's value is added to its point first, so that addTriangle can store the
        // returned indices on the triangle's edges.
        for (int a = 0; a < kAttrTypes; ++a) {
            if (!isBound(a)) continue;
            for (int c = 0; c < 3; ++c)
                if (!pointAddAttr(corners[c], a, &aavAttr[a][c], attrIndex[a][c]))
                    return GxErrorState::passOn();
        }
        int t = -1;
        if (!addTriangle(corners, attrIndex, t)) return GxErrorState::passOn();
    }

    // Each start list holds a leading 0, then one end per imported set, so part p spans [start[p],
    // start[p+1]). Example: after sets of 4 and 6 triangles the triangle list is {0,4,10}.
    if (vPartTrianglesStartIndex.isEmpty() && !vPartTrianglesStartIndex.append(0))
        return GxErrorState::passOn();
    if (!vPartTrianglesStartIndex.append(vTriangle.length())) return GxErrorState::passOn();
    if (vPartEdgesStartIndex.isEmpty() && !vPartEdgesStartIndex.append(0))
        return GxErrorState::passOn();
    if (!vPartEdgesStartIndex.append(vEdge.length())) return GxErrorState::passOn();
    return 1;
}

unsigned GxWingedTriangleMesh::import(GxTriStripSet* pTSS) { return import(&pTSS, 1); }

// Each strip set goes through one reusable triangle set. It is converted, its coincident vertices
// are merged, and it is imported as its own part. GxAutoPtr frees the temporary set on every
// return.
unsigned GxWingedTriangleMesh::import(GxTriStripSet** ppTSS, int nTriStripSets) {
    static const char* const kMethod = "import( GxTriStripSet*, GxInt32 )";
    if (ppTSS == nullptr) return GxErrorState::fail("GxWtm", kMethod, "ppTSS != NULL", 1);
    if (nTriStripSets <= 0) return GxErrorState::fail("GxWtm", kMethod, "nTriStripSets > 0", 1);
    GxAutoPtr<GxTriSet> pTS(new GxTriSet());
    if (!pTS)
        return GxErrorState::fail("GxWtm", kMethod, "Allocation failed: pTS = new GxTriSet()", 20);

    for (int i = 0; i < nTriStripSets; ++i) {
        // The null check is made inside the loop, so the sets before a null one are already
        // imported when it fails.
        if (ppTSS[i] == nullptr) return GxErrorState::fail("GxWtm", kMethod, "ppTSS[i] != NULL", 1);
        // Attribute types the strips do not carry get the import defaults, not zeros.
        const GxTriStripSet& strips = *ppTSS[i];
        pTS->clear();
        // A binding is requested only for types that both the mesh binds and the strips carry.
        if (!pTS->setBindings(m_aBinding[0] && strips.normalBinding() != GxVertexShape::NoBind,
                              m_aBinding[1] && strips.texCoordBinding() != GxVertexShape::NoBind,
                              m_aBinding[2] && strips.colorBinding() != GxVertexShape::NoBind))
            return GxErrorState::passOn();
        if (!pTS->import(strips)) return GxErrorState::passOn();
        // The merge tolerance comes from this set's own bounding box, not from the mesh box.
        GxBox3f box;
        for (const GxVec3f& p : pTS->vertexList()) box.extendBy(p);
        float eps = 0.0f;
        GxBox3f::calculateEpsilon(box, eps);
        if (!pTS->collocate(eps, 8)) return GxErrorState::passOn();
        // import takes a GxTriSet**, so the raw pointer is passed by address. pTS keeps ownership.
        GxTriSet* one = pTS.get();
        if (!import(&one, 1)) return GxErrorState::passOn();
    }
    return 1;
}

// m_pointBox covers the first m_pointsBoxed points across calls.
unsigned GxWingedTriangleMesh::updateEpsilon() {
    // Points only ever get their position when they are appended, so the box grows by the
    // points imported since the last call (a model of many small shapes, imported one by
    // one, would otherwise be quadratic in its shapes).
    if (m_pointsBoxed > vPoint.length()) {
        // There are fewer points than were boxed, so the box is rebuilt from the first point.
        m_pointBox.makeEmpty();
        m_pointsBoxed = 0;
    }
    // Example: with 100 points boxed and 150 now, only points 100 to 149 extend the box.
    for (int i = m_pointsBoxed; i < vPoint.length(); ++i) m_pointBox.extendBy(vPoint[i].position);
    m_pointsBoxed = vPoint.length();
    if (!GxBox3f::calculateEpsilon(m_pointBox, m_epsilon)) return GxErrorState::passOn();
    return 1;
}

// ---------------------------------------------------------------------------------------
// Export

unsigned GxWingedTriangleMesh::doexport(GxTriSet& ts) {
    // Each call exports the next part. The index starts at -1, moves forward by one per call and
    // returns to -1 after the last part, so repeated calls cycle through the parts. Example: with
    // starts {0,4,10}, the first call exports part 0 and leaves index 0, and the second exports
    // part 1 and resets the index to -1. With fewer than two starts the call fails and resets.
    static const char* const kMethod = "doexport( GxTriSet& )";
    const int part = currExportedPartIndex + 1;
    if (part > vPartTrianglesStartIndex.length() - 2) {
        currExportedPartIndex = -1;
        return GxErrorState::fail(
            "GxWtm", kMethod, "currExportedPartIndex <= vPartTrianglesStartIndex.length()-2", 5);
    }
    currExportedPartIndex = part == vPartTrianglesStartIndex.length() - 2 ? -1 : part;

    // The output is unindexed. Each corner of each live triangle becomes its own vertex, whose
    // index is its position in the list. Example: 5 live triangles give 15 vertices and indices 0
    // to 14.
    ts.clear();
    if (!ts.setBindings(m_aBinding[0], m_aBinding[1], m_aBinding[2])) return GxErrorState::passOn();
    const int from = vPartTrianglesStartIndex[part];
    const int to = vPartTrianglesStartIndex[part + 1];
    // Room for the live triangles only: after a decimation most of the range is dead.
    const int live =
        static_cast<int>(std::count_if(vTriangle.begin() + from, vTriangle.begin() + to,
                                       [](const GxWTMTriangle& t) { return t.isLive(); }));
    const int reserve = 3 * live;
    GxVec<GxVec3f>& vertices = ts.vertexList();
    GxVec<int>& indices = ts.indexList();
    GxVec<GxVec3f>& normals = ts.normalVecList();
    GxVec<GxVec2f>& texCoords = ts.texCoordList();
    GxVec<GxVec3f>& colors = ts.colorList();
    const bool bindN = isBound(GxWTMPoint::ATTR_NORMAL);
    const bool bindT = isBound(GxWTMPoint::ATTR_TEXCOORD);
    const bool bindC = isBound(GxWTMPoint::ATTR_COLOR);
    if (!vertices.preallocate(reserve) || !indices.preallocate(reserve) ||
        (bindN && !normals.preallocate(reserve)) || (bindT && !texCoords.preallocate(reserve)) ||
        (bindC && !colors.preallocate(reserve)))
        return GxErrorState::passOn();

    GxVec3f positions[3];
    GxVec3f attrs[kAttrTypes][3];
    for (int t = from; t < to; ++t) {
        if (!vTriangle[t].isLive()) continue;
        // Positions and attributes arrive in the same counter-clockwise corner order.
        if (!trianglePointInfoCC(t, positions, attrs)) return GxErrorState::passOn();
        for (int c = 0; c < 3; ++c) {
            indices.append(vertices.length());
            vertices.append(positions[c]);
            if (bindN) normals.append(attrs[GxWTMPoint::ATTR_NORMAL][c]);
            // The third component stored internally is dropped.
            if (bindT)
                texCoords.append(GxVec2f(attrs[GxWTMPoint::ATTR_TEXCOORD][c][0],
                                         attrs[GxWTMPoint::ATTR_TEXCOORD][c][1]));
            if (bindC) colors.append(attrs[GxWTMPoint::ATTR_COLOR][c]);
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
// Triangles: attributes

unsigned GxWingedTriangleMesh::triangleAllAttrCC(int t, GxVec3f aavAttrCC[3][3]) {
    // Finds each corner's attribute indices through the triangle's three edges. Every corner is an
    // end of two of them, and each edge holds, per side, an index for each end. A normal averages
    // the values at its two indices. Other attributes take the value from the first edge seen.
    // When nothing is bound it returns 1 and leaves the output unfilled.
    static const char* const kMethod = "TriangleAllAttrCC";
    if (aavAttrCC == nullptr) return GxErrorState::fail("GxWtm", kMethod, "aavAttrCC != NULL", 5);
    if (!anyBound()) return 1;
    int vcc[3], edges[3];
    if (!triangleAllVerticesCC(t, vcc) || !triangleAllEdges(t, edges))
        return GxErrorState::passOn();

    // Every corner is seen from its two edges; remember the attribute index each gives.
    int vertices[3] = {-1, -1, -1};
    int nVertices = 0;
    int refs[3] = {0, 0, 0};
    int seen[kAttrTypes][3][2];
    for (int e : edges) {
        const GxWTMEdge& edge = vEdge[e];
        // Side 0 when t sits in the edge's first left-triangle slot, otherwise side 1.
        const int side = edge.aLeftTriangleIndex[0] == t ? 0 : 1;
        for (int end = 0; end < 2; ++end) {
            const int v = edge.aVertexIndex[end];
            int i = 0;
            while (i < nVertices && vertices[i] != v) ++i;
            if (i == nVertices) {
                if (!(nVertices <= 2))
                    return GxErrorState::fail("GxWtm", kMethod, "nVertices <= 2", 5);
                vertices[nVertices++] = v;
            }
            // Only two references per corner are stored. A third is counted and rejected after the
            // loop.
            if (refs[i] < 2) {
                const int j = edge.attrEnd(side, v);
                for (int a = 0; a < kAttrTypes; ++a) seen[a][i][refs[i]] = edgeAttr(e, a)[side][j];
            }
            ++refs[i];
        }
    }
    // The edges must name exactly three distinct vertices, each referenced twice.
    if (nVertices != 3) return GxErrorState::fail("GxWtm", kMethod, "nVertices == 3", 5);
    for (int i = 0; i < 3; ++i)
        if (refs[i] != 2) return GxErrorState::fail("GxWtm", kMethod, "aNVertexRefs[a][i] == 2", 5);

    const GxVec3f centroid =
        (vPoint[vcc[0]].position + vPoint[vcc[1]].position + vPoint[vcc[2]].position) *
        (1.0f / 3.0f);
    for (int c = 0; c < 3; ++c) {
        // vertices is in edge order. The position found in it maps counter-clockwise corner c to
        // its slot in seen.
        const int i = static_cast<int>(std::find(vertices, vertices + 3, vcc[c]) - vertices);
        if (i == 3) return GxErrorState::fail("GxWtm", kMethod, "found", 5);
        const GxWTMPoint& point = vPoint[vcc[c]];
        for (int a = 0; a < kAttrTypes; ++a) {
            if (!isBound(a)) continue;
            const GxWTMPoint::AttrList& list = vPointAttr[a][vcc[c]];
            const int i0 = seen[a][i][0], i1 = seen[a][i][1];
            if (i0 < 0 || i1 < 0 || i0 >= list.length() || i1 >= list.length())
                return GxErrorState::fail("GxWtm", kMethod,
                                          "(attrIndex >= 0) && (attrIndex < pvAttr->length())", 5);
            if (a != GxWTMPoint::ATTR_NORMAL) {
                aavAttrCC[a][c] = list[i0];
                continue;
            }
            // When the average nearly cancels, the direction from the centroid to the corner is
            // used. If that is also near zero, +Z is used, so every bound normal comes out
            // normalized.
            GxVec3f n = (list[i0] + list[i1]) * 0.5f;
            if (n.length2() <= kNormalAverageMin2) {
                n = point.position - centroid;
                if (n.length2() <= kNormalAverageMin2) n.set(0.0f, 0.0f, 1.0f);
            }
            n.normalize();
            aavAttrCC[a][c] = n;
        }
    }
    return 1;
}

// Copies only positions. The vertex indices are not checked here.
void GxWingedTriangleMesh::cornerPositions(const int v[3], GxVec3f p[3]) const {
    for (int c = 0; c < 3; ++c) p[c] = vPoint[v[c]].position;
}

unsigned GxWingedTriangleMesh::trianglePointInfoCC(int t, GxVec3f avPositionCC[3],
                                                   GxVec3f aavAttrCC[3][3]) {
    static const char* const kMethod = "TrianglePointInfoCC";
    if (avPositionCC == nullptr)
        return GxErrorState::fail("GxWtm", kMethod, "avPositionCC != NULL", 5);
    if (aavAttrCC == nullptr) return GxErrorState::fail("GxWtm", kMethod, "aavAttrCC != NULL", 5);
    int vcc[3];
    if (!triangleAllVerticesCC(t, vcc)) return GxErrorState::passOn();
    cornerPositions(vcc, avPositionCC);
    if (!triangleAllAttrCC(t, aavAttrCC)) return GxErrorState::passOn();
    return 1;
}

// Adds the three values to their corners' points, then sets both ends of every edge of t, on t's
// side only, to the returned indices. The other side of each edge keeps the neighbouring
// triangle's indices.
unsigned GxWingedTriangleMesh::triangleSetAttr(int t, int attrType, const GxVec3f avAttr[3]) {
    static const char* const kMethod = "TriangleSetAttr";
    if (avAttr == nullptr) return GxErrorState::fail("GxWtm", kMethod, "avAttr != NULL", 5);
    if (attrType < 0 || attrType >= kAttrTypes)
        return GxErrorState::fail("GxWtm", kMethod, "(attrType >= 0) && (attrType <= 2)", 1);
    int vcc[3], edges[3];
    if (!triangleAllVerticesCC(t, vcc) || !triangleAllEdges(t, edges))
        return GxErrorState::passOn();
    int index[3];
    for (int c = 0; c < 3; ++c)
        if (!pointAddAttr(vcc[c], attrType, &avAttr[c], index[c])) return GxErrorState::passOn();
    for (int e : edges) {
        GxWTMEdge& edge = vEdge[e];
        const int side = edge.aLeftTriangleIndex[0] == t ? 0 : 1;
        for (int end = 0; end < 2; ++end) {
            const int v = edge.aVertexIndex[end];
            // Any edge end that is neither vcc[0] nor vcc[1] is taken to be vcc[2].
            const int c = v == vcc[0] ? 0 : (v == vcc[1] ? 1 : 2);
            mutableEdgeAttr(e, attrType)[side][edge.attrEnd(side, v)] =
                static_cast<GxWTMAttrIndex>(index[c]);
        }
    }
    return 1;
}
