#pragma once
// GxWTSHeapLarge: strip builder (algorithm 5) that seeds each strip at the unused triangle
// with the most crossable edges whose neighbour is still free: strips start in the open
// middle of the surface. The key starts as the number of crossable edges and drops by
// one whenever a neighbour is taken; the largest key comes first. Exit edges follow the
// simple rules.
//
// Related: GxWTSTriangleHeapStrategy (the loop), GxWTSHeapLargeData, GxWTSHeapSmall.
#include "strip/GxWTSHeapLargeData.h"
#include "strip/GxWTSTriangleHeapStrategy.h"

template <>
struct GxWTSHeapRecord<GxWTSHeapLargeData> {
    static int key(const GxWTSHeapLargeData& record) { return record.key(); }
    static GxWTSHeapLargeData make(int key) { return GxWTSHeapLargeData(key); }
};

class GxWTSHeapLarge : public GxWTSTriangleHeapStrategy<GxWTSHeapLargeData> {
public:
    GxWTSHeapLarge() = default;

protected:
    int initialKey(int t) const override { return countFreeEdges(t); }
};
