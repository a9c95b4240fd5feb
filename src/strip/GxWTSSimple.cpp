/*
 * Drives the simple strip builder: doexport hands stripAll to exportStrips, and stripAll takes
 * seeds from chooseStartTriangle one strip at a time until trianglesRemain reports zero.
 */
#include "strip/GxWTSSimple.h"

#include "toolkit/GxErrorState.h"
#include "toolkit/GxTriStripSet.h"

unsigned GxWTSSimple::chooseStartTriangle(int& t) {
    t = nextUnusedInIndexOrder(m_cursor);
    if (t < 0) return GxErrorState::fail("GxWTS", "chooseStartTriangle", "!searching", 5);
    if (!triangleLive(t))
        return GxErrorState::fail("GxWTS", "chooseStartTriangle", "vTriangle[t].anEdgeIndex >= 0",
                                  5);
    return 1;
}

unsigned GxWTSSimple::doexport(GxShape*& out) {
    // Reset on both sides so each export scans from triangle 0 and no stale position outlives it.
    m_cursor = 0;
    const unsigned ok = exportStrips(out, [this](GxTriStripSet& set) { return stripAll(set); });
    m_cursor = 0;
    return ok;
}

unsigned GxWTSSimple::stripAll(GxTriStripSet& set) {
    int remain = 0;
    if (!trianglesRemain(remain)) return GxErrorState::passOn();
    while (remain) {
        int t = -1;
        if (!chooseStartTriangle(t) || !buildSimpleStrip(t, m_strip) ||
            !addTStripToTriStripSet(&set, m_strip) || !trianglesRemain(remain))
            return GxErrorState::passOn();
    }
    return 1;
}
