#pragma once
// GxTriStripperImpl: the winged triangle mesh that strip builders work on, with what every
// strategy shares: which triangles are already in a strip, how one strip is walked, how
// two strips grown from one seed are joined, and how a strip becomes a primitive of a
// GxTriStripSet. The strategies (GxWTSSimple, GxWTSHeapSmall, GxWTSHeapLarge, GxWTSLength,
// GxWTSEdgeFirst) supply doexport(GxShape*&), which strips the one imported part; each
// runs it through exportStrips, the one export frame (output set, final reset, errors).
//
// Import. One part at a time: a strip set, a triangle set (whose own vertices are welded
// first, collocate with the epsilon of their box: the set passed in is changed), a
// triangle iterator (through a scratch set) or a copy of another mesh with some triangles
// already used. After the import every triangle's corners, edges (edge i runs from corner
// i to corner i+1 in counter-clockwise order), neighbours and the feature flag of every
// edge are tabled once, so that walking a strip costs O(1) per triangle.
//
// Crossing rule. An edge may be crossed when it has a triangle on its other side and is
// not a feature edge (borders count as features), or when walking across features is on
// and it is not a border. It is free when, in addition, the triangle across is unused.
//
// Walking a strip (collectTStrip). The strip starts with the seed's corners ordered so
// that the exit edge comes last: (opposite, a, b) counter-clockwise, (opposite, b, a)
// clockwise, where (a, b) is the exit edge in the seed's own corner order. At each step
// the triangle across the last two strip vertices (p, q) adds its third corner r; the
// strip goes on through (q, r), the edge that keeps the left/right alternation. Rule for
// turning: when (q, r) is not free but (p, r) is, and degenerate triangles are allowed,
// the swap vertex p is put in before r (strip ... p, q, p, r: the zero-area triangle
// (p, q, p), then (q, p, r) with the winding it would have had), so that the strip leaves
// through (p, r); otherwise the walk ends after r when (q, r) is not free. (A swap vertex
// after r would instead repeat the triangle as (q, r, p) with the opposite winding: a back
// face, not a zero-area triangle.) Every triangle a walk adds is marked used, so each
// triangle ends in exactly one strip, with its winding and its corner attributes.
//
// Joining (combine2TStrips) follows the strips' parity: the result is one
// counter-clockwise strip holding both walks; when the clockwise walk has an even length
// its last triangle is given back (marked unused) so that the reversed walk keeps its
// winding. Given-back triangles are remembered, so that a strategy scanning in index order
// (nextUnusedInIndexOrder) still finds them when they lie behind its cursor.
//
// Used-triangle bookkeeping: marking is idempotent (marking a used triangle used again
// does not count it twice).
//
// Errors: class "GxWTS" with the operation's name; the iterator import reports as
// "GxTriStripperImpl", "import".
//
// Related: GxWingedTriangleMesh, GxTStrip, GxTriStripper, GxTriStripSet.
#include <functional>

#include "mesh/GxWingedTriangleMesh.h"
#include "strip/GxTStrip.h"
#include "toolkit/GxVec.h"

class GxShape;
class GxTriIter;
class GxTriSet;
class GxTriStripSet;

class GxTriStripperImpl : public GxWingedTriangleMesh {
public:
    GxTriStripperImpl() = default;
    GxTriStripperImpl(const GxTriStripperImpl& o);
    GxTriStripperImpl& operator=(const GxTriStripperImpl& o);
    ~GxTriStripperImpl() override = default;

    using GxWingedTriangleMesh::import;
    // Imports the strip set as the one part and prepares the bookkeeping.
    virtual unsigned import(GxTriStripSet* pTSS);
    // Welds the set's own vertices (the set is changed), imports it as the one part.
    unsigned import(GxTriSet* pTS);
    // Reads the iterator into a scratch set (the mesh's bindings must be set first).
    unsigned import(GxTriIter* pIter);
    // Copies a mesh of one part and marks the listed triangles used.
    unsigned import(const GxWingedTriangleMesh& mesh, const GxIVec<int>& usedTriangles);

    // Strips the imported part into a new GxTriStripSet (one reference for the caller)
    // and resets the mesh.
    virtual unsigned doexport(GxShape*& out) = 0;

    void setUseDegenerateTris(unsigned on) { m_useDegenerateTris = on; }
    unsigned useDegenerateTris() const { return m_useDegenerateTris; }
    void setWalkAcrossFeatures(unsigned on) { m_walkAcrossFeatures = on; }
    unsigned walkAcrossFeatures() const { return m_walkAcrossFeatures; }
    void setMinFanLength(int n) { m_minFanLength = n < 1 ? 1 : n; }
    int minFanLength() const { return m_minFanLength; }

    unsigned markTriangleUsed(int t);
    unsigned markTriangleUnused(int t);
    unsigned triangleUsed(int t, int& used) const;
    unsigned trianglesRemain(int& remain) const;
    unsigned markTrianglesUsed(GxTStrip& strip);
    unsigned markTrianglesUnused(GxTStrip& strip);
    int numUsedTriangles() const { return nUsedTriangles; }

    // t's edge between the two vertices: whether it is a feature edge and whether crossing
    // it is blocked (a border, or the triangle across is used).
    unsigned assessEdge(int vStart, int vEnd, int t, int& isFeature, int& blocked);
    // Appends mesh vertex v, a corner of t, with t's attributes there; as a swap vertex
    // (triangle -1) when `degenerate` is set.
    unsigned addVertexToTStrip(int t, int v, GxTStrip& strip, unsigned degenerate);
    // Walks one strip from the unused triangle t through its edge exitEdge (a mesh edge
    // index); orientation 1 counter-clockwise, 0 clockwise. Marks the triangles used.
    // maxTriangles > 0 stops the walk after that many triangles (trial walks).
    unsigned collectTStrip(int t, int exitEdge, GxTStrip& strip, int orientation,
                           int maxTriangles = 0);
    // Joins the clockwise strip cw and the counter-clockwise strip ccw grown from one seed.
    unsigned combine2TStrips(GxTStrip& cw, GxTStrip& ccw, GxTStrip& out);
    // Appends a counter-clockwise strip as one primitive.
    unsigned addTStripToTriStripSet(GxTriStripSet* pTriStripSet, const GxTStrip& strip);

protected:
    // Corner-order tables built at import.
    int corner(int t, int i) const { return m_sides[t].corner[i]; }
    int cornerEdge(int t, int i) const { return m_sides[t].edge[i]; }
    int across(int t, int i) const { return m_sides[t].across[i]; }
    bool isUsed(int t) const { return m_used[t] != 0; }
    bool edgeIsFeature(int e) const { return m_edgeFeature[e] != 0; }
    // Edge i of t may be crossed (ignoring used flags) / is free (the triangle across unused).
    bool crossable(int t, int i) const {
        return across(t, i) >= 0 && (m_walkAcrossFeatures || !edgeIsFeature(cornerEdge(t, i)));
    }
    bool isFree(int t, int i) const { return crossable(t, i) && !isUsed(across(t, i)); }
    // Position (0..2) of mesh edge e among t's corner edges, -1 when not t's.
    int cornerEdgeIndex(int t, int e) const;
    int numTriangleRecords() const { return vTriangle.length(); }
    bool triangleLive(int t) const { return vTriangle[t].isLive(); }

    // Exit edges of the simple rules (see GxWTSSimple): the number of crossable edges,
    // two exit edges (e2 = -1 when only one direction is to be grown) and one exit edge.
    // Edges are mesh edge indices.
    int countFreeEdges(int t) const;
    void choose2ExitEdges(int t, int& e1, int& e2) const;
    void chooseExitEdge(int t, int& e);
    // Grows the strip of seed t through e1 (counter-clockwise) and, when e2 >= 0, through e2
    // (clockwise), joined; marks the strip's triangles used.
    unsigned buildStrip(int t, int e1, int e2, GxTStrip& strip);
    // The two-direction or one-direction strip of the simple rules from seed t.
    unsigned buildSimpleStrip(int t, GxTStrip& strip);

    // The first unused triangle at or after `cursor` in index order (the cursor moves past
    // it), except that a triangle given back by combine2TStrips behind the cursor is
    // taken first: a scan that only moved forward would never see it again. -1 when every
    // triangle is used.
    int nextUnusedInIndexOrder(int& cursor);

    // The export frame of every strategy's doexport: makes a new output set with the mesh's
    // bindings, lets `stripAll` fill it, then resets the mesh (the part is consumed, also on
    // failure). On success `out` holds the set with one reference for the caller; on failure
    // the set is released, `out` is null and the error is passed on as from "doexport".
    unsigned exportStrips(GxShape*& out,
                          const std::function<unsigned(GxTriStripSet& set)>& stripAll);

    unsigned m_useDegenerateTris = 0;
    unsigned m_walkAcrossFeatures = 0;
    int nUsedTriangles = -1;
    int m_minFanLength = 1;

private:
    void copyOwn(const GxTriStripperImpl& o);
    unsigned finishImport();
    unsigned buildTables();
    // Whether a set can be imported by importFreshSet: nothing imported yet, no attributes
    // bound or stored, no triangle boxes kept.
    bool freshImportApplies() const;
    // Builds the mesh of a set in one go, the same records the triangle-by-triangle import
    // makes, together with the side tables, which are then not built from the edges.
    unsigned importFreshSet(GxTriSet& ts);
    // Pairs every triangle side h = 3 t + i (from corner i to corner i + 1 of the corners
    // in m_sides, still in the set's order) with the side it shares an edge with, written to
    // m_sides[t].across[i]: -1 when h's edge has no second triangle. Returns the number of
    // edges, -1 when memory runs out.
    int pairSides(int nVertex);
    unsigned checkTriangleIndex(int t, const char* method) const;
    unsigned startStrip(int t, int exitSlot, GxTStrip& strip, int orientation);
    void clearTables();
    void finishExport();

    // Per triangle, side i runs from corner i to corner i+1 (counter-clockwise): its start
    // vertex, edge and the triangle across (-1 at a border). One record per triangle, so a
    // step of the walk reads one place.
    // The constructor leaves the fields unset: buildTables writes every record in full.
    struct Sides {
        Sides() {}
        int corner[3];
        int edge[3];
        int across[3];
    };
    static void swapSides(Sides& sides, int i, int k);

    GxVec<int> m_used;  // aTriangleUsed
    GxVec<Sides> m_sides;
    GxVec<unsigned char> m_edgeFeature;
    // Triangles given back by combine2TStrips, for nextUnusedInIndexOrder.
    GxVec<int> m_released;
    // Scratch strips of buildStrip.
    GxTStrip m_cw;
    GxTStrip m_ccw;
};
