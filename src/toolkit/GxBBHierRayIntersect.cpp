/*
 * Casts a ray through the hierarchy held by pointer, either asking it for the nearest hit or
 * collecting every crossing in m_crossings, sorting them and merging crossings that lie close
 * together into one count. Both forms reset m_hasHit first, so a failed call never leaves the
 * previous hit visible.
 */
#include "toolkit/GxBBHierRayIntersect.h"

#include <algorithm>
#include <cmath>

#include "toolkit/GxErrorState.h"

namespace {
// Barycentric widening of the counting form: a few float rounding errors.
constexpr float kCountSlack = 1e-6f;
}  // namespace

bool GxBBHierRayIntersect::checkHierarchy(const char* method) const {
    if (m_hierarchy) return true;
    return GxErrorState::fail("GxBBHierRayIntersect", method, "hierarchy != NULL", 1);
}

unsigned GxBBHierRayIntersect::evaluate(const GxRay3f& ray, float tMin, float tMax) {
    m_hasHit = false;
    if (!checkHierarchy("evaluate")) return 0;
    m_hasHit = m_hierarchy->rayNearest(ray, tMin, tMax, m_hit);
    return 1;
}

unsigned GxBBHierRayIntersect::evaluate(const GxRay3f& ray, float tMin, float tMax, float tolerance,
                                        int& hitCount) {
    m_hasHit = false;
    hitCount = 0;
    if (!checkHierarchy("evaluate")) return 0;
    m_crossings.clear();
    // Slack reaches rayAllHits only with a positive tolerance; a zero tolerance tests exact
    // bounds.
    const float slack = tolerance > 0.0f ? kCountSlack : 0.0f;
    if (!m_hierarchy->rayAllHits(ray, tMin, tMax, slack, m_crossings))
        return GxErrorState::passOn();
    if (m_crossings.isEmpty()) return 1;
    // Along the ray; equal parameters by triangle, so the result does not depend on the tree.
    std::sort(m_crossings.begin(), m_crossings.end(), [](const auto& a, const auto& b) {
        return a.t < b.t || (a.t == b.t && a.triangle < b.triangle);
    });

    const float speed = ray.direction().length();
    float groupStart = m_crossings[0].t;
    hitCount = 1;
    // Groups are measured from their first hit, not from the previous one: t = 1.0, 1.0005, 2.0
    // with speed 2 and tolerance 0.01 give distances 0.001 and then 2 from the group start, so
    // hitCount is 2.
    for (const auto& c : m_crossings) {
        if ((c.t - groupStart) * speed > tolerance) {
            ++hitCount;
            groupStart = c.t;
        }
    }
    m_hit.t = m_crossings[0].t;
    m_hit.point = ray.pointAt(m_hit.t);
    m_hit.distance = std::fabs(m_hit.t) * speed;
    m_hit.triangle = m_crossings[0].triangle;
    m_hasHit = true;
    return 1;
}
