#pragma once
// GxWTSCandidateStrategy<Record>: the frame shared by GxWTSLength and GxWTSEdgeFirst, strip
// builders that first try strips and then add the best ones.
//
// Candidates. A candidate is a seed triangle t and one of its crossable edges, corner edge
// k (0, 1, 2: from corner k to corner k+1), numbered 3t + k. Seeds are the unused
// triangles with one or two crossable edges (those that lie along a border or a feature
// edge); triangles with none or three seed nothing. Each candidate's strip is walked once
// counter-clockwise through its edge as a trial (triangles only, at most kTrialTriangles
// triangles) and undone at once; the strategy turns the trial into a key
// (candidateKey), and every triangle the trial covers lists the candidate
// (aTriangleToStrip).
//
// Loop, while triangles remain: take the candidate with the largest key. If its seed is
// used, its three ids leave the heap. If it is flagged for redo, its trial is walked again
// and it returns to the heap with the new key. Otherwise its strip is walked for real and
// added; the ids of the strip's triangles leave the heap and every candidate still in the
// heap that covers one of them is flagged for redo (its key is stale). When the heap runs
// empty while triangles remain (closed regions that no seed reached), the rest is stripped
// like GxWTSSimple: the first unused triangle in index order seeds a strip grown in both
// directions. So every triangle ends in exactly one strip.
//
// Cost: the trials are bounded by kTrialTriangles each, so set-up and flagging are linear
// in the number of seeds; each candidate is re-walked at most once per strip that touches
// it.
//
// Record is the heap's element type; GxWTSCandidateRecord<Record> (specialised in the
// strategies' headers) gives key, redo flag and construction.
//
// Related: GxWTSLength, GxWTSEdgeFirst, GxWTSLengthData, GxWTSKeyData, GxAssocHeapVec.
#include "strip/GxTriStripperImpl.h"
#include "toolkit/GxAssocHeapVec.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxTriStripSet.h"

// key(record), redo(record) and make(key, redo) for a candidate record type.
template <class Record>
struct GxWTSCandidateRecord;

template <class Record>
class GxWTSCandidateStrategy : public GxTriStripperImpl {
public:
    // Trial walks stop after this many triangles: longer candidates rank equal.
    static constexpr int kTrialTriangles = 256;

    GxWTSCandidateStrategy() { m_trial.setTrianglesOnly(true); }
    GxWTSCandidateStrategy(const GxWTSCandidateStrategy& o) : GxTriStripperImpl(o) {
        m_trial.setTrianglesOnly(true);
        copyLists(o);
    }
    GxWTSCandidateStrategy& operator=(const GxWTSCandidateStrategy& o) {
        if (this != &o) {
            GxTriStripperImpl::operator=(o);
            copyLists(o);
        }
        return *this;
    }

    unsigned doexport(GxShape*& out) override {
        return exportStrips(out, [this](GxTriStripSet& set) {
            const unsigned ok = seedCandidates() && stripAll(&set);
            pStripHeap.clear();
            aTriangleToStrip.clear();
            return ok;
        });
    }

protected:
    // The heap key of a candidate from its trial walk (triangles only) and seed.
    virtual int candidateKey(const GxTStrip& trial, int seed) const = 0;

    // Real triangles (not swap vertices) in a strip.
    static int stripTriangles(const GxTStrip& strip) {
        int n = 0;
        const GxVec<int>& tris = strip.getTriangleArray();
        for (int k = 2; k < tris.length(); ++k)
            if (tris[k] >= 0) ++n;
        return n;
    }

    GxAssocHeapVec<Record> pStripHeap;
    GxVec<GxVec<int>> aTriangleToStrip;

private:
    using Traits = GxWTSCandidateRecord<Record>;

    void copyLists(const GxWTSCandidateStrategy& o) {
        if (!pStripHeap.copyFrom(o.pStripHeap) || !aTriangleToStrip.copyFrom(o.aTriangleToStrip)) {
            pStripHeap.clear();
            aTriangleToStrip.clear();
        }
    }

    bool isSeed(int t) const {
        if (isUsed(t)) return false;
        const int n = countFreeEdges(t);
        return n == 1 || n == 2;
    }

    // Walks the trial of candidate id, undoes it, lists the candidate on its triangles.
    unsigned trial(int id, int& key) {
        const int t = id / 3, k = id % 3;
        if (!collectTStrip(t, cornerEdge(t, k), m_trial, 1, kTrialTriangles) ||
            !markTrianglesUnused(m_trial))
            return GxErrorState::passOn();
        key = candidateKey(m_trial, t);
        const GxVec<int>& tris = m_trial.getTriangleArray();
        for (int j = 2; j < tris.length(); ++j) {
            const int tri = tris[j];
            if (tri < 0) continue;
            if (!(tri < numTriangleRecords()))
                return GxErrorState::fail("GxWTS", "doexport", "t < nExistingTriangle", 5);
            GxVec<int>& list = aTriangleToStrip[tri];
            if ((list.isEmpty() || list.last() != id) && !list.append(id))
                return GxErrorState::passOn();
        }
        return 1;
    }

    unsigned seedCandidates() {
        const int n = numTriangleRecords();
        pStripHeap.clear();
        aTriangleToStrip.clear();
        if (!aTriangleToStrip.setLength(n))
            return GxErrorState::fail(
                "GxWTS", "doexport",
                "Allocation failed: aTriangleToStrip = new GxVeci[nExistingTriangle]", 20);
        if (!pStripHeap.init(3 * n)) return GxErrorState::passOn();
        for (int t = 0; t < n; ++t) {
            if (!isSeed(t)) continue;
            for (int k = 0; k < 3; ++k) {
                if (!crossable(t, k)) continue;
                int key = 0;
                if (!trial(3 * t + k, key) || !pStripHeap.insert(Traits::make(key, 0), 3 * t + k))
                    return GxErrorState::passOn();
            }
        }
        return 1;
    }

    void removeCandidatesOf(int t) {
        for (int k = 0; k < 3; ++k)
            if (pStripHeap.contains(3 * t + k)) pStripHeap.remove(3 * t + k);
    }

    // Removes the strip's triangles' candidates and flags those covering its triangles.
    void afterStripAdded(const GxTStrip& strip) {
        const GxVec<int>& tris = strip.getTriangleArray();
        for (int j = 2; j < tris.length(); ++j) {
            const int t = tris[j];
            if (t < 0) continue;
            removeCandidatesOf(t);
            for (int id : aTriangleToStrip[t]) {
                const Record* r = pStripHeap.find(id);
                if (r && !Traits::redo(*r)) pStripHeap.set(id, Traits::make(Traits::key(*r), 1));
            }
        }
    }

    unsigned addStrip(GxTriStripSet* set) {
        if (!addTStripToTriStripSet(set, m_strip)) return GxErrorState::passOn();
        afterStripAdded(m_strip);
        return 1;
    }

    unsigned stripAll(GxTriStripSet* set) {
        int remain = 0, cursor = 0;
        if (!trianglesRemain(remain)) return GxErrorState::passOn();
        while (remain) {
            if (pStripHeap.isEmpty()) {
                const int t = nextUnusedInIndexOrder(cursor);
                if (t < 0)
                    return GxErrorState::fail("GxWTS", "chooseStartTriangle", "!searching", 5);
                if (!buildSimpleStrip(t, m_strip) || !addStrip(set)) return GxErrorState::passOn();
            } else {
                const int id = pStripHeap.topKey();
                const Record record = pStripHeap.top();
                pStripHeap.pop();
                const int t = id / 3;
                if (isUsed(t)) {
                    removeCandidatesOf(t);
                } else if (Traits::redo(record)) {
                    int key = 0;
                    if (!trial(id, key) || !pStripHeap.insert(Traits::make(key, 0), id))
                        return GxErrorState::passOn();
                } else if (!collectTStrip(t, cornerEdge(t, id % 3), m_strip, 1) || !addStrip(set)) {
                    return GxErrorState::passOn();
                }
            }
            if (!trianglesRemain(remain)) return GxErrorState::passOn();
        }
        return 1;
    }

    GxTStrip m_trial;
    GxTStrip m_strip;
};
