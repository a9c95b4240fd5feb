#pragma once
// GxWingedTriangleMesh: an edge-adjacency ("winged") triangle mesh for algorithms that
// walk and rewrite a surface: edge-collapse decimation, triangle stripping, normal
// recomputation.
//
// Model. Points (positions with per-point attribute lists), vertices (the edges around
// each point, in creation order), edges (two end vertices, the triangle on each side and
// the attribute indices those triangles use at the ends) and triangles (one reference
// edge). Deleted edges and triangles stay in place with -1 markers. The mesh is filled
// from one or more GxTriSet or GxTriStripSet, each becoming one part; parts are exported
// again one per doexport() call. There is no global edge table: every adjacency query
// walks the edge list of a vertex and costs its degree.
//
// Import. Each triangle of a set (skipping triples with a negative or repeated index, or
// two corners at exactly the same position) is joined to the edges already present
// between its corners: a side uses an existing edge when that edge's side in the same
// walking direction is still free; otherwise a new edge is created. So two triangles
// sharing an edge with opposite orientation share one edge record, while a second
// triangle with the same orientation, or a third triangle on an edge, gets a parallel
// edge between the same two vertices (edgeMultiplicity > 1).
//
// Attributes. Normals, texture coordinates (as (u, v, 0)) and colours are stored per point
// in small lists; a value within 0.0001 (per component) of one already there reuses it.
// Edges refer to the values by index per side and end, so a vertex can carry different
// values on the two sides of a feature edge. Only the types switched on with setBindings
// (before the first import) are exported. The lists and indices live beside the point and
// edge records, in tables that exist only for a type that is bound or has been written
// (pointAttrs, edgeAttr): a mesh of positions alone holds 12 bytes per point and 20 per
// edge.
//
// Rules this class fixes:
// - Feature edges: a border edge, an edge with featureMark set, or an edge whose two sides
//   differ at an end (normals by more than the crease angle, other types by more than
//   1e-5). edgeConnectedFeatureEdges(e, lists) gives in lists[0] the feature edges other
//   than e at e's vertex 0 and in lists[1] those at its vertex 1, in edge-list order.
// - Gouraud normals: the normal of a corner averages the corner normals of the triangles
//   reached by walking around the vertex in both directions without crossing a feature
//   edge, keeping those within 40 degrees of the corner's own; a walk that comes back
//   around to the start covers the fan once (the second direction is then skipped). A
//   corner that gets no usable normal takes its triangle's flat normal.
//   Both directions are steps along the vertex's fan as the circulator (vertexFan) orders
//   it. triangleGouraudNormalsCC does this for one triangle; setGouraudNormals gives every
//   corner the same result, gathering each vertex's fan once.
// - Border merge (mergeBorderEdges): border edges are matched by the exact positions of
//   their ends, looked up in a table of border vertices sorted by position. Two border
//   edges match (edgeMatch) when their ends lie at the same positions; they can be melted
//   only when their triangles walk them in opposite directions, so the melted edge gets
//   one triangle per side (oppositely oriented seams stay open). After a melt, the walk
//   follows both border chains forward (edgeBorderNextEdge: the border edge that leaves
//   the end vertex in the chain's walking direction) and melts the next pair while it
//   matches. Melting moves every edge of the removed vertex to the kept one (vertexMelt),
//   re-indexing its attributes into the kept point; the kept edge takes the other's
//   triangle and attribute indices and gets featureMark = 1.
// - Self-intersection (selfIntersectCheck on): each live triangle's box, padded by the
//   mesh epsilon on every side, lives in the box index (GxBoxTree3f: a balanced tree
//   whose query time does not grow with the boxes that overlap on one axis only). triangleIntersection decides in double precision with one tolerance, the
//   mesh epsilon: a signed distance within epsilon of a plane counts as on the plane, and
//   a point within epsilon of a triangle or segment counts as on it, so touching counts
//   as intersecting (a segment that only grazes the other plane within epsilon is judged
//   at its end that lies in the band). A triangle whose height over its longest side is
//   within epsilon has no usable plane and is never reported: such slivers are the shape
//   check's business. Two closed triangles meet exactly when an edge of one meets the other
//   triangle, so the test is six segment-triangle tests; a segment lying in the other
//   triangle's plane is tested in 2D (projection on the plane's dominant axes). Triangles
//   whose three corners are all within epsilon of each other's plane go to
//   triangleCollinearIntersection, the 2D test. Shared mesh vertices are not
//   intersections: pairs sharing one vertex intersect only when the side opposite the
//   shared vertex of one meets the other triangle; pairs sharing two vertices only when
//   they are coplanar and folded onto each other (third corners on the same side of the
//   shared side); pairs sharing all three always. Direct neighbours (across an edge
//   record) are never tested.
//
// Save area. A subclass trying a change calls saveInit, saves every record it is about
// to touch (pointSave, vertexSave, edgeSave, triangleSave; a second save of an index is
// ignored) and, to undo, saveRestoration, which copies the records back, corrects the
// live-triangle count and refreshes the boxes of the restored triangles and of every
// triangle around a restored vertex.
//
// Errors go to GxErrorState with class "GxWtm"; every operation returns non-zero on
// success. What an import appended before a failure stays in the mesh.
//
// Caveats: not thread-safe; the mesh keeps scratch lists that its queries reuse. A
// vertex's attribute indices refer to its own point; removing a point value
// (pointDeleteAttr) does not re-index the edges that use later values.
// checkConsistency() verifies the whole structure (for tests and debug builds).
//
// Related: GxWTMPoint, GxWTMVertex, GxWTMEdge, GxWTMTriangle, GxWTMTriangleGeoInfo,
// GxBoxTree3f, GxTriSet, GxTriStripSet.
#include <memory>
#include <string>

#include "mesh/GxWTMEdge.h"
#include "mesh/GxWTMPoint.h"
#include "mesh/GxWTMTriangle.h"
#include "mesh/GxWTMTriangleGeoInfo.h"
#include "mesh/GxWTMVertex.h"
#include "toolkit/GxBox3f.h"
#include "toolkit/GxBoxTree3f.h"
#include "toolkit/GxVec.h"
#include "toolkit/GxVec3.h"

class GxTriSet;
class GxTriStripSet;

class GxWingedTriangleMesh {
public:
    static constexpr int kAttrTypes = GxWTMPoint::kAttrTypes;
    static constexpr float kAttrTolerance = 0.0001f;
    static constexpr float kDefaultCreaseAngle = 2.0f;
    static constexpr float kDefaultMaxStraightAngle = 110.0f;
    static constexpr float kDefaultMinTriangleAngle = 0.01f;

    GxWingedTriangleMesh();
    // A copy whose allocation fails reports the error and is left empty.
    GxWingedTriangleMesh(const GxWingedTriangleMesh& o);
    virtual ~GxWingedTriangleMesh();
    // Copies the mesh, its parts, settings and box index (not the save area). On a failed
    // allocation the error is reported and this mesh is left cleared.
    GxWingedTriangleMesh& operator=(const GxWingedTriangleMesh& o);
    // The same copy, telling whether it succeeded (0: the error is reported, this is cleared).
    unsigned copyFrom(const GxWingedTriangleMesh& o);
    // Same points, vertices, edges, triangles, parts, bindings, epsilon, live count,
    // export position and settings (the save area, box index and scratch lists are not
    // compared).
    bool operator==(const GxWingedTriangleMesh& o) const;
    bool operator!=(const GxWingedTriangleMesh& o) const { return !(*this == o); }

    // Appends each set as one part. ppTS non-null, nTriSets > 0; refused while an export
    // sequence runs. Calls importHook at the end.
    virtual unsigned import(GxTriSet** ppTS, int nTriSets);
    // Called after a successful import; its failure fails the import.
    virtual unsigned importHook(GxTriSet** ppTS, int nTriSets);
    unsigned import(GxTriSet* pTS);
    // Each strip set is turned into a triangle set with the mesh's bindings, its vertices
    // welded (collocate with the epsilon of its own box), and imported as one part.
    unsigned import(GxTriStripSet* pTSS);
    unsigned import(GxTriStripSet** ppTSS, int nTriStripSets);

    // Exports the next part (in import order) into ts: one vertex per corner, indices
    // 0, 1, 2, ..., attributes for the bound types. After the last part the sequence ends
    // and the next call starts again with the first. A mesh without parts fails.
    unsigned doexport(GxTriSet& ts);

    // Empties everything (also the save area and the box index); epsilon -1, bindings 0.
    // Angles and the self-intersection switch stay.
    void clear();
    // clear() and the default angles, self-intersection check off.
    void reset();

    // Non-zero switches an attribute type on. Only allowed while the mesh has no part.
    unsigned setBindings(unsigned normal, unsigned texCoord, unsigned color);
    void bindings(unsigned& normal, unsigned& texCoord, unsigned& color) const;

    // Angles in degrees within [0, 180]; other values are refused (code 1).
    unsigned setCreaseAngle(float angle);
    float creaseAngle() const { return m_creaseAngle; }
    unsigned setMaxStraightAngle(float angle);
    float maxStraightAngle() const { return m_maxStraightAngle; }
    unsigned setMinTriangleAngle(float angle);
    float minTriangleAngle() const { return m_minTriangleAngle; }
    unsigned setSelfIntersectCheck(unsigned on);
    unsigned selfIntersectCheck() const { return m_selfIntersectCheck; }

    // Replaces every corner normal by its triangle's flat normal.
    unsigned setFlatNormals();
    // Replaces every corner normal by a smooth normal that stops at feature edges (judged
    // on the normals present before the call).
    unsigned setGouraudNormals();

    unsigned numValidEdges(int& n) const;
    unsigned numBorderEdges(int& n) const;
    // Number of vertex pairs joined by more than one live edge.
    unsigned numManifoldEdges(int& n) const;

    int numParts() const {
        return vPartTrianglesStartIndex.length() > 0 ? vPartTrianglesStartIndex.length() - 1 : 0;
    }
    int numTriangles() const { return nExistingTriangle; }
    float epsilon() const { return m_epsilon; }

    // --- Topology core ---
    // Read access to the records (indices from 0 to the record counts; deleted records stay
    // in place with -1 markers, see GxWTMEdge and GxWTMTriangle).
    int numPointRecords() const { return vPoint.length(); }
    int numVertexRecords() const { return vVertex.length(); }
    int numEdgeRecords() const { return vEdge.length(); }
    int numTriangleRecords() const { return vTriangle.length(); }
    const GxWTMEdge& edgeRecord(int e) const { return vEdge[e]; }
    const GxWTMPoint& pointRecord(int p) const { return vPoint[p]; }
    // Whether the attribute tables of a type exist (the type is bound, or values of it were
    // added); a type without them has no values and every edge index -1.
    bool attrStored(int attrType) const { return m_attrStored[attrType]; }
    // The values of one type at point p: empty for a type that is not stored.
    const GxWTMPoint::AttrList& pointAttrs(int p, int attrType) const {
        return m_attrStored[attrType] ? vPointAttr[attrType][p] : kNoPointAttr;
    }
    // The indices edge e's sides use for one type: all -1 for a type that is not stored.
    const GxWTMEdgeAttr& edgeAttr(int e, int attrType) const {
        return m_attrStored[attrType] ? vEdgeAttr[attrType][e] : kNoEdgeAttr;
    }
    const GxVec3f& pointPosition(int p) const { return vPoint[p].position; }
    // The edges at vertex v (a vertex index is its point's index), in creation order.
    const GxLinkedList<int>& vertexEdges(int v) const { return vVertex[v].edgeList; }
    bool triangleLive(int t) const { return vTriangle[t].isLive(); }

    // One triangle of a vertex's fan: t, its edge to the next corner (t walks it away from
    // the vertex) and its edge from the previous corner (t walks it into the vertex).
    struct FanWedge {
        int t = -1;
        int next = -1;
        int prev = -1;
    };
    // The fan circulator: every live triangle at v once, in order around v. Two wedges in a
    // row are neighbours across an edge when fan[i].next == fan[i + 1].prev (the triangle
    // across an edge always walks it the other way). An open fan (one that reaches a border
    // edge) starts at its triangle whose prev edge is a border; a closed fan starts anywhere
    // and its last wedge's next edge is its first wedge's prev edge. A vertex where several
    // fans meet (non-manifold: several open or closed fans, or parallel edges that do not
    // join them) lists them one after another, open fans first. fanNext and fanPrev give
    // the neighbour across a wedge's next or prev edge (-1 at a border). An isolated vertex
    // gives an empty fan. Fails (code 5, fan left empty) when a triangle does not have
    // exactly two edges at v; code 1 for a vertex out of range. Costs the square of the
    // number of triangles at v.
    unsigned vertexFan(int v, GxVec<FanWedge>& fan);
    static int fanNext(const GxVec<FanWedge>& fan, int i);
    static int fanPrev(const GxVec<FanWedge>& fan, int i);

    // How a collapse re-maps the corners that move to the kept vertex, per bound attribute
    // type: a moved corner whose value is close to the value the collapsed edge's triangles
    // use at the kept vertex (of the two sides, the nearer one) takes that value; otherwise
    // it gets the mean of both (normals re-normalised). Close means a cosine of at least
    // normalCos for normals, a distance of at most attrTolerance for other types.
    struct CornerMergeRule {
        float normalCos = 1.0f;
        float attrTolerance = 0.0f;
    };
    // Collapses live edge e onto one end: vertex aVertexIndex[forward ? 0 : 1] (removed) goes,
    // every other edge of it ends at the other end (kept) instead, with its corners at the
    // removed vertex re-mapped by `rule`. The one or two triangles on e are deleted, and per
    // deleted triangle its edge at the removed vertex is merged into its edge at the kept
    // vertex: the triangle beyond the merged edge takes the deleted triangle's side with its
    // own attribute indices, featureMark survives the merge, and an edge left without any
    // triangle dies. movedEdges receives the edges that changed ends, deletedEdges those that
    // died (e among them). No point moves. The save area is emptied first and then holds
    // every record the collapse touched, so that saveRestoration undoes it. Refused: a dead
    // or out-of-range edge (code 1). Code 5 when the structure around e is not a proper fan
    // (a triangle of e without its other two edges, or with more than one at an end, or no
    // value at the kept vertex for a bound type); a collapse that fails half-way leaves the
    // mesh fit only for clear(). With the self-intersection check on, the boxes of the
    // triangles that now use the kept vertex are left as they were (the caller refreshes
    // those it checks). A caller that has decided to keep the collapse whatever it gives
    // passes undoable = false: nothing is copied into the save area, which stays empty (a
    // vertex's edge list and a point's attribute lists are heap blocks, so the copies cost).
    unsigned edgeCollapse(int e, int forward, const CornerMergeRule& rule, GxIVec<int>& movedEdges,
                          GxIVec<int>& deletedEdges, bool undoable = true);
    // single = false when collapsing live edge e would join two edges into parallel twins:
    // its ends have a common neighbour other than the far corners of e's triangles (e pinches
    // a neck or closes a handle). Code 1 for a dead or out-of-range edge.
    unsigned collapseKeepsEdgesSingle(int e, bool& single);
    // Deletes every triangle and edge at once (points, parts and settings stay); the box
    // index is emptied and the live count becomes 0.
    void removeAllTriangles();

    // Verifies the structure: edge ends and edge lists agree, every live triangle has three
    // edges that carry it on the side matching its corner order, attribute indices are set
    // in pairs and lie within their point's lists, the live count is right. On failure
    // returns 0 and, when why is given, describes the first problem found.
    unsigned checkConsistency(std::string* why = nullptr) const;

protected:
    // Whether an import keeps the set's triangle (i0, i1, i2): corners that index `vertices`,
    // are distinct and lie at distinct positions.
    static bool importableTriangle(const GxVec<GxVec3f>& vertices, int i0, int i1, int i2);

    // --- Edges ---
    unsigned edgeCreate(int vStart, int vEnd, int& e);
    unsigned edgeDelete(int e);
    // Every edge in vStart's list whose other end is vEnd, in list order.
    unsigned edgeTest(int vStart, int vEnd, GxIVec<int>& edges);
    // The first such edge that has t on either side ("found", code 5, e = -1 if none).
    unsigned edgeTest(int vStart, int vEnd, int t, int& e);
    unsigned edgeOtherVertexIndex(int e, int v, int& o);
    unsigned edgeOtherTriangleIndex(int e, int t, int& o);
    unsigned edgeLeftIndex(int e, int t, int& side);
    unsigned edgeBorder(int e, int& isBorder);
    unsigned edgeFeature(int e, int& isFeature);
    unsigned edgeFeature(int e, int attrType, int& isFeature);
    unsigned edgeLength2(int e, float& length2);
    // Counting stops at `limit` when it is positive (enough to tell a single edge).
    unsigned edgeMultiplicity(int e, int& multiplicity, int limit = 0);
    // Normal of the corner at v spanned by two edges at v: (far end of aEdge[0] - v) x
    // (far end of aEdge[1] - v); (1, 0, 0) with valid = 0 when too short.
    unsigned edgeVNormal(const int aEdge[2], int v, GxVec3f& n, unsigned& valid);
    // edgeTestFctId 0: border edges, 1: feature edges.
    unsigned edgeStraight(int e, int& straight, int edgeTestFctId);
    unsigned edgeStraightBorder(int e, int& straight);
    unsigned edgeStraightFeature(int e, int& straight);
    unsigned edgeConnectedFeatureEdges(int e, GxIVec<int> avEdgeIndex[2]);
    // matchId 0: the ends lie at different positions; 1: aVertexIndex[k] of both at the same
    // positions; 2: at crossed positions.
    unsigned edgeMatch(int e1, int e2, int& matchId);
    // A live border edge other than e with the same end positions whose triangle walks it
    // in the opposite direction (match = -1 when none).
    unsigned edgeBorderFindMatch(int e, int& match, int& matchId);
    // The border edge that continues the border chain of e at its end v (0 or 1): at that
    // vertex, the first other border edge whose triangle walks away from it when e's walks
    // into it, or into it when e's walks away. -1 when none.
    unsigned edgeBorderNextEdge(int e, int v, int& next);
    unsigned edgeBorderMelt(int keepEdge, int deleteEdge, int matchId);
    unsigned mergeBorderEdges();

    // --- Vertices and points ---
    unsigned vertexAllTriangles(int v, GxIVec<int>& triangles);
    unsigned vertexAllVertices(int v, GxIVec<int>& vertices);
    // Moves every edge of `remove` to `keep` (with its attribute indices re-mapped into
    // keep's point) and empties remove's list.
    unsigned vertexMelt(int keep, int remove);
    // Adds a value (or finds one within the tolerance); creates the type's tables first when
    // they do not exist.
    unsigned pointAddAttr(int p, int attrType, const GxVec3f* attr, int& index);
    unsigned pointDeleteAttr(int p, int attrType, int index);

    // --- Triangles ---
    // Attribute arrays are indexed [attrType][corner]; only bound types are read.
    unsigned triangleCreate(const int aVertexIndexCC[3], const GxVec3f aavAttr[3][3], int& t);
    unsigned triangleDelete(int t);
    // Counter-clockwise corners, starting with the reference edge's first corner.
    unsigned triangleAllVerticesCC(int t, int aVertexIndexCC[3]);
    // The reference edge, then the other edge at its vertex 0, then at its vertex 1.
    unsigned triangleAllEdges(int t, int aEdgeIndex[3]);
    unsigned triangleAllDirectTriangles(int t, int aTriangleIndex[3]);
    unsigned triangleAllAttrCC(int t, GxVec3f aavAttrCC[3][3]);
    unsigned trianglePointInfoCC(int t, GxVec3f avPositionCC[3], GxVec3f aavAttrCC[3][3]);
    unsigned triangleSetAttr(int t, int attrType, const GxVec3f avAttr[3]);
    unsigned triangleFlatNormal(int t, GxVec3f& n);
    // vEdgeFeature: one flag per edge, or empty to judge features on the fly.
    unsigned triangleGouraudNormalsCC(int t, const GxIVec<int>& vEdgeFeature,
                                      GxVec3f avGouraudNormalCC[3]);
    // The box used in the box index: the corners' box padded by the mesh epsilon.
    unsigned triangleBBox(int t, GxBox3f& box);
    // The exact axis-aligned box of the corners.
    unsigned triangleAlignedBBox(int t, GxBox3f& box);
    // A box in the triangle's own frame: axes[0] along its longest side, axes[2] along its
    // normal, axes[1] completing a right-handed frame, each scaled to the box's extent, so
    // the box is origin + s axes[0] + u axes[1] + w axes[2] with s, u, w in [0, 1].
    unsigned triangleSlantedBBox(int t, GxVec3f& origin, GxVec3f axes[3]);
    // ok = 0 when a corner angle is below the minimum triangle angle.
    unsigned triangleShapeCheck(int t, int& ok);
    // The shape test of triangleShapeCheck on three corner positions in counter-clockwise
    // order (any rotation of it gives the same verdict): false when a corner's angle is at
    // or below the minimum. Exact to double precision for any minimum, including the small
    // default where the angle's cosine is 1 in float.
    bool cornersKeepShape(const GxVec3f p[3]) const;
    // Builds the box index from every live triangle and runs the intersection check on
    // each (only with selfIntersectCheck on).
    unsigned triangleGeoInfoInit();
    // intersects = number of triangles found to intersect t; they are kept in
    // vTriangleGeoInfo[t].vIntersectTriangle.
    unsigned triangleIntersectionCheck(int t, int& intersects);
    unsigned triangleIntersection(int t1, int t2, int& intersects);
    unsigned triangleCollinearIntersection(int t1, int t2, int& intersects);
    // Registers or refreshes t's box in the box index (removes it for a deleted triangle).
    unsigned triangleUpdateBBox(int t);

    // --- Save area ---
    void saveInit();
    unsigned pointSave(int p);
    unsigned vertexSave(int v);
    unsigned edgeSave(int e);
    unsigned triangleSave(int t);
    unsigned saveRestoration();

    unsigned updateEpsilon();
    unsigned clearNormals();

    bool isBound(int attrType) const { return m_aBinding[attrType] != 0; }
    bool anyBound() const { return m_aBinding[0] || m_aBinding[1] || m_aBinding[2]; }

    // Writable attribute tables of a stored type (attrStored(attrType) must hold).
    GxWTMPoint::AttrList& mutablePointAttrs(int p, int attrType) { return vPointAttr[attrType][p]; }
    GxWTMEdgeAttr& mutableEdgeAttr(int e, int attrType) { return vEdgeAttr[attrType][e]; }
    // Creates the tables of a type, one empty list per point and one all -1 entry per edge
    // (nothing when they exist). Code 20 when memory runs out.
    unsigned storeAttrType(int attrType);

    // Members, kept accessible to the algorithms built on the mesh.
    unsigned m_selfIntersectCheck = 0;
    GxVec<GxWTMPoint> vPoint;
    GxVec<GxWTMVertex> vVertex;
    GxVec<GxWTMEdge> vEdge;
    // Per stored attribute type, parallel to vPoint and vEdge (empty for the others).
    bool m_attrStored[kAttrTypes] = {false, false, false};
    GxVec<GxWTMPoint::AttrList> vPointAttr[kAttrTypes];
    GxVec<GxWTMEdgeAttr> vEdgeAttr[kAttrTypes];
    GxVec<GxWTMTriangle> vTriangle;
    float m_epsilon = -1.0f;
    // The box of the first m_pointsBoxed points, which updateEpsilon extends.
    GxBox3f m_pointBox;
    int m_pointsBoxed = 0;
    unsigned m_aBinding[kAttrTypes] = {0, 0, 0};
    int nExistingTriangle = 0;
    GxIVec<int> vPartTrianglesStartIndex;
    GxIVec<int> vPartEdgesStartIndex;
    int currExportedPartIndex = -1;
    GxBoxTree3f bboxSorter;
    GxVec<GxWTMTriangleGeoInfo> vTriangleGeoInfo;
    bool m_geoInfoActive = false;  // boxes are registered (triangleGeoInfoInit ran)

    GxIVec<int> vSavePointIndex;
    GxIVec<int> vSaveVertexIndex;
    GxIVec<int> vSaveEdgeIndex;
    GxIVec<int> vSaveTriangleIndex;
    // Saved records carry their attribute values or indices (of the stored types).
    struct SavedPoint {
        GxWTMPoint point;
        GxWTMPoint::AttrList attr[kAttrTypes];
    };
    struct SavedEdge {
        GxWTMEdge edge;
        GxWTMEdgeAttr attr[kAttrTypes];
    };
    GxVec<SavedPoint> vSavePoint;
    GxVec<GxWTMVertex> vSaveVertex;
    GxVec<SavedEdge> vSaveEdge;
    GxVec<GxWTMTriangle> vSaveTriangle;
    // False while a collapse that will not be undone runs: the *Save calls copy nothing.
    bool m_saving = true;

    float m_creaseAngle = kDefaultCreaseAngle;
    float m_creaseAngleCos = 0.0f;
    float m_maxStraightAngle = kDefaultMaxStraightAngle;
    float m_maxStraightAngleCos = 0.0f;
    float m_minTriangleAngle = kDefaultMinTriangleAngle;
    float m_minTriangleAngleCos = 0.0f;
    // sin^2 and cos^2 of the minimum triangle angle in double, for the corner test (the float
    // cosine rounds to 1 below about 0.02 degrees).
    double m_minTriangleAngleSin2 = 0.0;
    double m_minTriangleAngleCos2 = 1.0;

    // Scratch lists reused by queries (never hold state between calls).
    GxIVec<int> m_scratch[3];
    // Per-vertex stamps for de-duplicating walks: newVertexStamp gives a stamp that no vertex
    // holds yet (sizing the stamps to the vertex count first).
    unsigned newVertexStamp(unsigned& stamp);
    GxVec<unsigned> m_vertexStamp;
    unsigned m_stamp = 0;

private:
    // While importSet runs: per directed vertex pair, the edges (oldest first) whose side for
    // a triangle walking that way is still free, so that addTriangle finds an edge in
    // constant time where thousands of triangles share it. Built only when a corner's edge
    // list outgrows kOpenSidesScanLimit (ordinary meshes never pay for it); null otherwise,
    // and addTriangle scans the corner's edge list.
    struct OpenSides;
    std::unique_ptr<OpenSides> m_openSides;
    // The import's first edge while the index may still be built; -1 otherwise.
    int m_openSidesFirstEdge = -1;
    static constexpr int kOpenSidesScanLimit = 64;

    static const GxWTMPoint::AttrList kNoPointAttr;
    static const GxWTMEdgeAttr kNoEdgeAttr;

    unsigned importSet(GxTriSet& ts);
    // Appends n points at the origin (with empty attribute lists of the stored types).
    unsigned appendPoints(int n);
    // Appends edge vStart -> vEnd to the records and both edge lists, whose room the caller
    // has reserved (vEdge, the stored edge tables and one entry in each list).
    int appendEdge(int vStart, int vEnd);
    // The first edge in vs's list that joins vs to ve and has the side free on which a
    // triangle walking vs -> ve lies (side receives which); -1 when there is none.
    int freeSideEdge(int vs, int ve, int& side) const;
    // Adds a triangle (three distinct points in range, counter-clockwise), joined to the
    // edges already present between its corners where their side is free and to new edges
    // otherwise; attrIndex holds the value index of each bound type at each corner. Every
    // allocation happens before the mesh changes.
    unsigned addTriangle(const int corners[3], const int attrIndex[kAttrTypes][3], int& t);
    // The index's life: from the start of an importSet into fresh points (whose first edge
    // will be firstEdge) to its end.
    void _beginOpenSides(int firstEdge);
    void _endOpenSides();
    bool _cornerListsLong(const int corners[3]) const;
    // Indexes the free sides of the import's edges so far (once per import).
    void _buildOpenSides();
    // Keeps m_openSides up to date after addTriangle linked its sides (made: a new edge).
    void _updateOpenSides(const int corners[3], const int sideEdge[3], const bool made[3]);
    unsigned checkTriangle(int t, const char* method) const;
    // Checked on every query: the test inline, the error out of line.
    unsigned checkEdge(int e, const char* method) const {
        return e >= 0 && e < vEdge.length() ? 1u : edgeIndexError(method);
    }
    static unsigned edgeIndexError(const char* method);
    // The edge of t at vertex v other than `notEdge`; -1 when none.
    int otherEdgeAt(int v, int t, int notEdge) const;
    // How far from a triangle's edge otherEdgeAt looks for its other edges first.
    static constexpr int kNearbyEdges = 2;
    // The circulator's work: the fan of v in m_fanTable (in the order of v's edge list), in
    // m_fanOrdered (in order around v) and, per table entry, its place in m_fanOrdered
    // (m_fanRank). Errors are reported under `method`.
    unsigned gatherFan(int v, const char* method);
    // The collapse's corner re-mapping and edge merging (see edgeCollapse).
    unsigned remapCorner(int removed, int kept, int edgeIndex, int side,
                         const CornerMergeRule& rule, const int pinchAttr[3][2],
                         const GxVec3f pinchValue[3][2]);
    unsigned mergeEdges(int moved, int movedSide, int fixed, int fixedSide,
                        GxIVec<int>& deletedEdges);
    // edgeCollapse's work, saving as m_saving says.
    unsigned collapseEdge(int e, int forward, const CornerMergeRule& rule, GxIVec<int>& movedEdges,
                          GxIVec<int>& deletedEdges);
    unsigned isFeature(int e, const GxIVec<int>& vEdgeFeature, int& feature);
    // The fan of v with the corner normal of every wedge (m_fanNormal, m_fanNormalValid).
    unsigned gatherNormalFan(int v, const char* method);
    // The smooth normal of wedge i of the gathered fan: the walk around v in both directions.
    unsigned fanGouraudNormal(int v, int i, const GxIVec<int>& vEdgeFeature, GxVec3f& n);
    unsigned gouraudWalk(int v, int i, bool forward, const GxIVec<int>& vEdgeFeature, GxVec3f& sum,
                         int& count, bool& closed);
    // setGouraudNormals for the corners around one vertex.
    unsigned vertexGouraudNormals(int v, const GxIVec<int>& vEdgeFeature);
    unsigned edgeStraightImpl(int e, int& straight, bool feature, const char* method);
    unsigned edgeIsBorderOrFeature(int e, bool feature, int& result);
    unsigned collectBorderVertices();
    unsigned meltChain(int keepEdge, int deleteEdge, int matchId);
    void cornerPositions(const int v[3], GxVec3f p[3]) const;
    // The opening both pair tests of the self-intersection check share: corners, planes
    // within the mesh epsilon and the vertices t1 and t2 have in common. pairFirst fills
    // t1's half, pairSecond t2's half and the shared corners, so that one triangle can be
    // held against many.
    struct TrianglePair;
    unsigned trianglePair(int t1, int t2, TrianglePair& pair);
    unsigned pairFirst(int t1, TrianglePair& pair);
    unsigned pairSecond(int t2, TrianglePair& pair);
    // Saves record `index` (of `count`) once: fill(record) makes the copy.
    template <class Rec, class Fill>
    unsigned saveRecord(int index, int count, GxIVec<int>& indices, GxVec<Rec>& records, Fill fill);

    GxVec<FanWedge> m_fanTable;
    GxVec<FanWedge> m_fanOrdered;
    GxIVec<int> m_fanRank;
    // Per triangle record, its place in m_fanTable while a large fan is gathered (-1 else).
    static constexpr int kFanSearchLimit = 32;
    GxIVec<int> m_fanSlot;
    GxVec<GxVec3f> m_fanNormal;
    GxIVec<int> m_fanNormalValid;

    // Border vertices sorted by position (mergeBorderEdges).
    struct PosVertex {
        GxVec3f p;
        int v;
    };
    GxVec<PosVertex> m_borderVertices;
};
