#pragma once
// GxWTSLength: strip builder (algorithm 1) that adds the longest candidate strip first.
// Candidates start at triangles along borders and feature edges (one or two crossable
// edges), one per crossable edge; a candidate's key is the vertex count of its trial walk
// (swap vertices included). Strips that take triangles of other candidates make those
// candidates walk again before they are trusted. Regions that no candidate reaches are
// stripped like GxWTSSimple.
//
// Related: GxWTSCandidateStrategy (the loop), GxWTSLengthData, GxWTSEdgeFirst.
#include "strip/GxWTSCandidateStrategy.h"
#include "strip/GxWTSLengthData.h"

template <>
struct GxWTSCandidateRecord<GxWTSLengthData> {
    static int key(const GxWTSLengthData& r) { return r.length(); }
    static unsigned redo(const GxWTSLengthData& r) { return r.redoFlag(); }
    static GxWTSLengthData make(int key, unsigned redo) { return GxWTSLengthData(key, redo); }
};

class GxWTSLength : public GxWTSCandidateStrategy<GxWTSLengthData> {
public:
    GxWTSLength() = default;

protected:
    int candidateKey(const GxTStrip& trial, int) const override { return trial.length(); }
};
