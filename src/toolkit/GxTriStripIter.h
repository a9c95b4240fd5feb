#pragma once
// GxTriStripIter: the triangle iterator of a GxTriStripSet (see there for the corner
// order). It refers to the strip set, which must outlive it and stay unchanged meanwhile.
#include "toolkit/GxTriIter.h"

class GxTriStripSet;

class GxTriStripIter : public GxTriIter {
public:
    explicit GxTriStripIter(const GxTriStripSet& strips);

    void bindings(unsigned& normals, unsigned& texCoords, unsigned& colors) const override;
    int count() const override { return m_count; }
    void reset() override;
    bool next(GxTriCorners& tri) override;

private:
    const GxTriStripSet& m_strips;
    int m_count;
    int m_prim = 0;  // current strip
    int m_primStart = 0;  // its first vertex
    int m_k = -1;  // current triangle within the strip
};
