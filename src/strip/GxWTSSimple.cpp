#include "strip/GxWTSSimple.h"

#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxTriStripSet.h"

unsigned GxWTSSimple::chooseStartTriangle(int& t) {
    t = -1;
    t = nextUnusedInIndexOrder(m_cursor);
    if (t < 0) {
        GxErrorState::throwStdError("GxWTS", "chooseStartTriangle", "!searching", 5);
        return 0;
    }
    if (!triangleLive(t)) {
        GxErrorState::throwStdError("GxWTS", "chooseStartTriangle", "vTriangle[t].anEdgeIndex >= 0", 5);
        return 0;
    }
    return 1;
}

unsigned GxWTSSimple::doexport(GxShape*& out) {
    out = nullptr;
    GxTriStripSet* raw = nullptr;
    if (!createOutput(raw)) return 0;
    GxAutoPtr<GxTriStripSet> set = GxAutoPtr<GxTriStripSet>::adopt(raw);
    m_cursor = 0;
    int remain = 0;
    if (!trianglesRemain(remain)) {
        GxErrorState::rethrowError("doexport");
        return 0;
    }
    while (remain) {
        int t = -1;
        if (!chooseStartTriangle(t) || !buildSimpleStrip(t, m_strip) || !addTStripToTriStripSet(set.get(), m_strip) ||
            !trianglesRemain(remain)) {
            GxErrorState::rethrowError("doexport");
            finishExport();
            return 0;
        }
    }
    finishExport();
    m_cursor = 0;
    out = set.release();
    return 1;
}
