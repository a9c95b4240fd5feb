#pragma once
// GxWTSHeapSmall: strip builder (algorithm 4) that seeds each strip at the unused triangle
// with the fewest free neighbours, so that corners and thin arms of the mesh are stripped
// before they can be cut off into single triangles. The key of a triangle is the number
// of its crossable edges with an unused triangle across, kept up to date as strips take
// triangles; the smallest key comes first. Exit edges follow the simple rules.
//
// Related: GxWTSTriangleHeapStrategy (the loop), GxWTSHeapLarge, GxWTSSimple.
#include "strip/GxWTSTriangleHeapStrategy.h"

template <>
struct GxWTSHeapRecord<int> {
    static int key(int record) { return record; }
    static int make(int key) { return key; }
};

class GxWTSHeapSmall : public GxWTSTriangleHeapStrategy<int> {
public:
    GxWTSHeapSmall() = default;

protected:
    int initialKey(int t) const override {
        int n = 0;
        for (int i = 0; i < 3; ++i)
            if (isFree(t, i)) ++n;
        return n;
    }
};
