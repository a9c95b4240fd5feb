#pragma once
// GxWTSTriangleHeapStrategy<Record>: the frame shared by GxWTSHeapSmall and GxWTSHeapLarge,
// strip builders that take their seeds from a heap holding one entry per triangle (id =
// triangle index).
//
// Set-up: used triangles get key -1, unused ones the strategy's initialKey(t). Loop: pop
// the top entry; if that triangle is still unused it seeds a strip grown by the simple
// exit rules (GxTriStripperImpl::buildSimpleStrip). After the strip is added, each of its
// triangles lowers by one the key of every neighbour across a crossable edge that is still
// unused, and leaves the heap. A triangle given back when two walks were joined keeps its
// entry and comes up again. Each triangle enters the heap once and leaves it once, and
// each key change costs O(log n): O(n log n) in all.
//
// Record is the heap's element type; GxWTSHeapRecord<Record> (specialised in the
// strategies' headers) converts between records and keys, and the heap's own ordering
// decides which end comes first.
//
// Related: GxWTSHeapSmall, GxWTSHeapLarge, GxAssocHeapVec, GxTriStripperImpl.
#include "strip/GxTriStripperImpl.h"
#include "toolkit/GxAssocHeapVec.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxTriStripSet.h"

// key(record) and make(key) for a heap record type.
template <class Record>
struct GxWTSHeapRecord;

template <class Record>
class GxWTSTriangleHeapStrategy : public GxTriStripperImpl {
public:
    GxWTSTriangleHeapStrategy() = default;
    GxWTSTriangleHeapStrategy(const GxWTSTriangleHeapStrategy& o) : GxTriStripperImpl(o) {
        copyHeap(o);
    }
    GxWTSTriangleHeapStrategy& operator=(const GxWTSTriangleHeapStrategy& o) {
        if (this != &o) {
            GxTriStripperImpl::operator=(o);
            copyHeap(o);
        }
        return *this;
    }

    unsigned doexport(GxShape*& out) override {
        return exportStrips(out, [this](GxTriStripSet& set) {
            const unsigned ok = fillHeap() && stripAll(&set);
            pTriangleHeap.clear();
            return ok;
        });
    }

protected:
    virtual int initialKey(int t) const = 0;

    GxAssocHeapVec<Record> pTriangleHeap;

private:
    using Traits = GxWTSHeapRecord<Record>;

    void copyHeap(const GxWTSTriangleHeapStrategy& o) { pTriangleHeap.copyFrom(o.pTriangleHeap); }

    unsigned fillHeap() {
        const int n = numTriangleRecords();
        pTriangleHeap.clear();
        if (!pTriangleHeap.init(n)) return GxErrorState::passOn();
        for (int t = 0; t < n; ++t) {
            if (!pTriangleHeap.insert(Traits::make(isUsed(t) ? -1 : initialKey(t)), t))
                return GxErrorState::passOn();
        }
        return 1;
    }

    unsigned stripAll(GxTriStripSet* set) {
        int remain = 0;
        if (!trianglesRemain(remain)) return GxErrorState::passOn();
        while (remain) {
            // Cannot happen: every unused triangle keeps its entry until it is used.
            if (pTriangleHeap.isEmpty())
                return GxErrorState::fail("GxWTS", "doexport", "pTriangleHeap->length() > 0", 5);
            const int t = pTriangleHeap.topKey();
            pTriangleHeap.pop();
            if (isUsed(t)) continue;
            if (!buildSimpleStrip(t, m_strip) || !addTStripToTriStripSet(set, m_strip))
                return GxErrorState::passOn();
            updateAfterStrip();
            if (!trianglesRemain(remain)) return GxErrorState::passOn();
        }
        return 1;
    }

    void updateAfterStrip() {
        const GxVec<int>& tris = m_strip.getTriangleArray();
        for (int k = 2; k < tris.length(); ++k) {
            const int t = tris[k];
            if (t < 0) continue;
            for (int i = 0; i < 3; ++i) {
                if (!crossable(t, i)) continue;
                const int nb = across(t, i);
                if (isUsed(nb) || !pTriangleHeap.contains(nb)) continue;
                const Record* r = pTriangleHeap.find(nb);
                pTriangleHeap.set(nb, Traits::make(Traits::key(*r) - 1));
            }
            if (pTriangleHeap.contains(t)) pTriangleHeap.remove(t);
        }
    }

    GxTStrip m_strip;
};
