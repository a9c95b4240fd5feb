#pragma once
// GxRangeLOD: a level-of-detail node that switches levels by viewing distance. ranges()
// holds the increasing distances at which the next coarser level takes over (level i is
// used from range i-1 up to range i); center() is the point distances are measured from.
#include "toolkit/GxLOD.h"

class GxRangeLOD : public GxTypeDef<GxRangeLOD, GxLOD> {
public:
    static constexpr const char* kTypeName = "GxRangeLOD";
    static constexpr const char* kTypeGUID = "{6D1B3A40-5C2E-4F7A-9E11-0B7C2D4E8A33}";
    static constexpr bool kHasFactory = true;

    GxRangeLOD() = default;
    GxRangeLOD(const GxRangeLOD& o) : GxTypeDef(o) {
        m_ranges.copyFrom(o.m_ranges);
        m_center = o.m_center;
    }

    const GxVec<float>& ranges() const { return m_ranges; }
    unsigned setRanges(const GxVec<float>& ranges) { return m_ranges.copyFrom(ranges); }
    const GxVec3f& center() const { return m_center; }
    void setCenter(const GxVec3f& c) { m_center = c; }
    // The level for a viewing distance: the number of ranges not above it, clamped to the
    // last child.
    int levelForDistance(float distance) const {
        int level = 0;
        while (level < m_ranges.length() && distance >= m_ranges[level]) ++level;
        return numChildren() > 0 && level >= numChildren() ? numChildren() - 1 : level;
    }

private:
    GxVec<float> m_ranges;
    GxVec3f m_center;
};
