#pragma once
// GxWTSEdgeFirst: strip builder (algorithm 2) that strips inward from the edges: its
// candidates start at triangles along borders and feature edges, one per crossable edge,
// and its key ranks them by the number of real triangles the trial walk covers (swap
// vertices do not count), ties going to seeds with fewer crossable edges:
// key = 4 x triangles + (3 - crossable edges of the seed). So among equally long strips
// the one starting in a corner (one way out) goes first, before its seed can be cut off.
// Strips that take triangles of other candidates make those candidates walk again before
// they are trusted. Regions that no candidate reaches are stripped like GxWTSSimple.
//
// Related: GxWTSCandidateStrategy (the loop), GxWTSKeyData, GxWTSLength.
#include "strip/GxWTSCandidateStrategy.h"
#include "strip/GxWTSKeyData.h"

template <>
struct GxWTSCandidateRecord<GxWTSKeyData> {
    static int key(const GxWTSKeyData& r) { return r.key(); }
    static unsigned redo(const GxWTSKeyData& r) { return r.redoFlag(); }
    static GxWTSKeyData make(int key, unsigned redo) { return GxWTSKeyData(key, redo); }
};

class GxWTSEdgeFirst : public GxWTSCandidateStrategy<GxWTSKeyData> {
public:
    GxWTSEdgeFirst() = default;

protected:
    int candidateKey(const GxTStrip& trial, int seed) const override {
        return 4 * stripTriangles(trial) + (3 - countFreeEdges(seed));
    }
};
