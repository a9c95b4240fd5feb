#pragma once
// GxWTSSimple: the most direct strip builder (algorithm 6, the default of GxTriStripper).
//
// It scans the triangles in index order: the first unused one seeds the next strip (a
// triangle that joining two walks gave back behind the scan is taken first). A
// seed with two or more crossable edges grows in two directions from a pair of free
// edges (choose2ExitEdges: of the corner edges E0, E1, E2, the pair (E1, E0), else
// (E2, E1), else (E0, E2)); a seed with fewer grows in one direction, through its first
// edge with a free neighbour (chooseExitEdge). The two walks are joined into one strip.
// No heap and no look-ahead: one pass over the triangles, linear in their number.
//
// Related: GxTriStripperImpl (walking and joining), GxWTSHeapSmall, GxWTSHeapLarge.
#include "strip/GxTriStripperImpl.h"

class GxWTSSimple : public GxTriStripperImpl {
public:
    GxWTSSimple() = default;
    GxWTSSimple(const GxWTSSimple& o) = default;
    GxWTSSimple& operator=(const GxWTSSimple& o) = default;

    unsigned doexport(GxShape*& out) override;

private:
    // The first unused triangle at or after the cursor (the cursor moves past it), or one
    // given back behind the cursor when a strip was joined.
    unsigned chooseStartTriangle(int& t);
    // Strips every unused triangle into the set, one seed after the other.
    unsigned stripAll(GxTriStripSet& set);

    int m_cursor = 0;
    GxTStrip m_strip;
};
