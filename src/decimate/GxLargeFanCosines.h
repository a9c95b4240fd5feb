#pragma once
// GxLargeFanCosines: the smallest cosines of a large fan per far vertex, kept from one
// gathering of the fan to the next during a decimation run.
//
// The normal-change term of a pinch that removes a vertex c into its neighbour k is the
// smallest cosine between a triangle of c's fan, c moved to k, and that triangle's reference
// normal, over the fan without the (at most two) triangles on the pinched edge. The three
// smallest cosines with c at k answer that for every edge from c to k: the first of them on a
// triangle off the edge is the smallest over the rest of the fan, whatever order equal
// cosines came in.
//
// Working them out is a pass over the fan per far vertex: n^2 for a vertex of valence n. Such
// a vertex is gathered again after every pinch beside it, so a fan's rim cost n^3 (a disc of
// 4,000 triangles took 72 s). But points do not move during a run, and a pinch changes only
// the fan triangles that had its removed vertex as a corner. So each gathering of a centre is
// compared lane by lane (triangle, corner after the centre, corner before it) with the last
// gathering of the same centre:
//  - an entry whose three triangles all stand unchanged is offered the new and changed lanes;
//  - any other entry is worked out again when it is next asked for;
//  - when much changed at once (a centre not gathered for a long while), every entry is.
// The fans of the kFans centres gathered last are kept.
//
// Caveat: valid only while no point moves and the reference normals stay; the owner forgets
// everything (clear) whenever that may not hold.

#include <algorithm>
#include <cmath>

#include "toolkit/GxVec.h"

class GxLargeFanCosines {
public:
    struct Kept {
        int vertex = -1;
        bool known = false;  // false: to be worked out again before use
        int count = 0;
        float value[3] = {0.0f, 0.0f, 0.0f};  // ascending
        int triangle[3] = {-1, -1, -1};
        // Keeps the cosine if it is among the three smallest offered (NaN is ignored, as the
        // smallest of the lanes ignores it).
        void offer(float cosine, int t) {
            if (std::isnan(cosine)) return;
            int at = count < 3 ? count++ : 3;
            while (at > 0 && cosine < value[at - 1]) {
                if (at < 3) value[at] = value[at - 1], triangle[at] = triangle[at - 1];
                --at;
            }
            if (at < 3) value[at] = cosine, triangle[at] = t;
        }
        // The smallest kept cosine of a triangle other than t0 and t1, at most 2.
        float smallestWithout(int t0, int t1) const {
            for (int k = 0; k < count; ++k)
                if (triangle[k] != t0 && triangle[k] != t1) return std::min(2.0f, value[k]);
            return 2.0f;
        }
    };

    // Starts a gathering of centre's fan: up to `lanes` usable lanes follow (addLane), the
    // centre has `edges` edges (room is made for as many new entries), and triangle ids stay
    // below triangleRecords.
    unsigned beginFan(int centre, int lanes, int edges, int triangleRecords);
    // A usable lane, at index i of the packed lanes, in the order of the packing.
    void addLane(int i, int t, int next, int previous);
    // Compares the gathering with the last one of the same centre: afterwards every entry
    // marked known still holds, once offered the lanes of offered() (packed indices).
    void endFan();
    const GxVec<int>& offered() const { return m_offered; }
    // The current fan's entries.
    GxVec<Kept>& entries() { return m_fans[m_current].entries; }
    // The current fan's entry for far vertex v; a new one (not known) when it had none. Does
    // not allocate: beginFan made room.
    Kept& entryFor(int v);
    // Forgets every fan (storage is kept).
    void clear();
    // Forgets every fan and releases the storage.
    void freeAll();

private:
    struct Lane {
        int t, next, previous, index;
    };
    struct Fan {
        int centre = -1;
        unsigned lastUse = 0;
        GxVec<Lane> lanes;  // of the last gathering
        GxVec<Kept> entries;  // by far vertex, found through table
        GxVec<int> table;  // open addressing: entry index, -1 when free; a power of two
        int tableBits = 0;
    };
    static constexpr int kFans = 4;
    // Offering is cheaper than working out again while at most this share of the lanes
    // changed (a rebuild is one pass per entry, an offer one block of lanes per entry).
    static constexpr int kChangedLanesDivisor = 8;

    Fan& takeFan(int centre);
    static void forgetEntries(Fan& fan);
    unsigned makeRoom(Fan& fan, int edges);
    unsigned slotOf(const Fan& fan, int v) const;

    Fan m_fans[kFans];
    int m_current = 0;
    unsigned m_clock = 0;
    GxVec<Lane> m_incoming;
    GxVec<int> m_offered;
    GxVec<unsigned char> m_matched;  // per lane of the last gathering
    GxVec<int> m_laneOf;  // per triangle id: its lane in the last gathering, or -1
};
