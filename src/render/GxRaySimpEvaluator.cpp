/*
 * Scores a simplified graph against the original by ray casting. _apply resets the per-evaluation
 * state, flattens each model into shapes with inverse world matrices and fallback colours
 * (buildShapeList), and sizes a grid over the union box (computeStepSizes, chooseTestPlanes).
 * _sweepPlane then casts jittered rays both ways along each chosen axis, and _castRay picks each
 * ray against both models (rayPick) and tallies it per direction (processPickResults), optionally
 * adding an annotation point. finalQuality reduces the six tallies to one score. The picker, shape
 * lists, tallies and generator are members, so one instance runs one evaluation at a time.
 */
#include "render/GxRaySimpEvaluator.h"

#include <cmath>
#include <cstring>

#include "toolkit/GxErrorState.h"
#include "toolkit/GxLimits.h"
#include "toolkit/GxMaterial.h"
#include "toolkit/GxPointSet.h"

namespace {
// Colour used for shapes without a material and as the "already matched" mark in sameColors.
const GxVec4f kNoColor(-1.0f, -1.0f, -1.0f, -1.0f);
}

// Only the settings are copied; the working state is rebuilt by every evaluation.
GxRaySimpEvaluator::GxRaySimpEvaluator(const GxRaySimpEvaluator& o) : GxSimpEvaluator(o) {
    *this = o;
}

GxRaySimpEvaluator& GxRaySimpEvaluator::operator=(const GxRaySimpEvaluator& o) {
    m_numRaysToShoot = o.m_numRaysToShoot;
    for (int i = 0; i < 3; ++i) m_steps[i] = o.m_steps[i];
    m_variation = o.m_variation;
    return *this;
}

unsigned GxRaySimpEvaluator::setNumRaysToShoot(int n) {
    if (n < 1) return 0;
    m_numRaysToShoot = n;
    // Step counts of -1 together with a ray budget other than -1 select budget mode in
    // computeStepSizes.
    m_steps[0] = m_steps[1] = m_steps[2] = -1;
    return 1;
}

unsigned GxRaySimpEvaluator::setNumStepsXYZ(int x, int y, int z) {
    if (x < 1 || y < 1 || z < 1) return 0;
    m_steps[0] = x;
    m_steps[1] = y;
    m_steps[2] = z;
    // A budget of -1 switches computeStepSizes to the explicit counts.
    m_numRaysToShoot = -1;
    return 1;
}

unsigned GxRaySimpEvaluator::setVariation(float v) {
    // Written as a negated range test so a NaN argument is also rejected.
    if (!(v > 0.0f && v < 1.0f)) return 0;
    m_variation = v;
    return 1;
}

unsigned GxRaySimpEvaluator::apply(const GxNode* orig, const GxNode* simp, float& quality) {
    GxNode* ignored = nullptr;
    return _apply(orig, simp, 0, quality, ignored) ? 1 : GxErrorState::passOn();
}

unsigned GxRaySimpEvaluator::apply(const GxNode* orig, const GxNode* simp, float& quality,
                                   GxNode*& annotation) {
    return _apply(orig, simp, 1, quality, annotation) ? 1 : GxErrorState::passOn();
}

unsigned GxRaySimpEvaluator::_apply(const GxNode* orig, const GxNode* simp, unsigned annotate,
                                    float& quality, GxNode*& annotation) {
    if (!orig) return GxErrorState::fail("GxRaySimpEvaluator", "apply", "pOrig != NULL", 5);
    if (!simp) return GxErrorState::fail("GxRaySimpEvaluator", "apply", "pSimp != NULL", 5);
    // The point set is owned here until success; on any failure it is freed with this holder.
    GxAutoPtr<GxNode> annot;
    if (annotate) {
        annot.reset(
            new GxPointSet(GxVertexShape::NoBind, GxVertexShape::NoBind, GxVertexShape::PerVertex));
        if (!annot)
            return GxErrorState::fail(
                "GxRaySimpEvaluator", "_apply",
                "Allocation failed: outAnnot = new GxPointSet(GxVertexShape::NoBind, "
                "GxVertexShape::NoBind, GxVertexShape::PerVertex)",
                20);
    }
    // Restarting the generator makes the jitter sequence, and so the score, the same for equal
    // inputs.
    m_random = 0;

    m_box = orig->bBox(1);
    m_box += simp->bBox(1);
    if (!m_box.isValid())
        return GxErrorState::fail("GxRaySimpEvaluator", "_apply", "box.isValid()", 5);
    // A hundredth of the box diagonal; e.g. a diagonal of 10 gives 0.1, used to start rays just
    // outside the box.
    m_eps = (m_box.max() - m_box.min()).length() / 100.0f;

    m_orig = ShapeList();
    m_simp = ShapeList();
    // The picker is cleared before and after the sweeps so no state carries between evaluations.
    m_picker.clear();
    const GxPath empty;
    if (!buildShapeList(orig, empty, m_orig.shapes, m_orig.matrices, m_orig.colors) ||
        !buildShapeList(simp, empty, m_simp.shapes, m_simp.matrices, m_simp.colors))
        return GxErrorState::passOn();

    float steps[3];
    if (!computeStepSizes(m_box, steps[0], steps[1], steps[2])) return GxErrorState::passOn();
    bool useXY, useYZ, useZX;
    chooseTestPlanes(m_box, useXY, useYZ, useZX);

    for (int d = 0; d < NumDirections; ++d) {
        m_count[d] = 0;
        m_sum[d] = 0.0f;
    }
    // Rays along Z over the XY plane (x outer), along X over YZ (y outer), along Y over ZX
    // (x outer).
    const unsigned ok = (!useXY || _sweepPlane(2, 0, 1, steps, annotate, annot.get())) &&
                        (!useYZ || _sweepPlane(0, 1, 2, steps, annotate, annot.get())) &&
                        (!useZX || _sweepPlane(1, 0, 2, steps, annotate, annot.get()));
    m_picker.clear();
    if (!ok) return GxErrorState::passOn();

    quality = finalQuality(m_sum, m_count);
    // Ownership of the point set passes to the caller only after a successful evaluation.
    if (annotate) annotation = annot.release();
    return 1;
}

unsigned GxRaySimpEvaluator::_sweepPlane(int axis, int outer, int inner, const float* steps,
                                         unsigned annotate, GxNode* annotation) {
    const GxVec3f& lo = m_box.min();
    const GxVec3f& hi = m_box.max();
    const float extent = hi[axis] - lo[axis];
    // Direction slots: +Z, -Z for axis 2; +X, -X for axis 0; +Y, -Y for axis 1.
    const int plusSlot = axis == 2 ? PlusZ : axis == 0 ? PlusX : PlusY;
    for (int sign = 0; sign < 2; ++sign) {
        GxVec3f dir(0.0f, 0.0f, 0.0f);
        // The ray vector covers the axis extent plus the margin, starting eps outside the near
        // face.
        dir[axis] = sign == 0 ? extent + m_eps : -(extent + m_eps);
        const float startOnAxis = sign == 0 ? lo[axis] - m_eps : hi[axis] + m_eps;
        // Grid points start half a cell in, so each ray aims at a cell centre before the jitter
        // moves it.
        for (float a = lo[outer] + steps[outer] / 2; a < hi[outer]; a += steps[outer]) {
            for (float b = lo[inner] + steps[inner] / 2; b < hi[inner]; b += steps[inner]) {
                GxVec3f start;
                // Jitter is a fraction in [-variation/2, variation/2) of a cell; drawing inner
                // before outer fixes the sequence the results depend on.
                start[inner] = b + rnd() * steps[inner];  // the inner jitter is drawn first
                start[outer] = a + rnd() * steps[outer];
                start[axis] = startOnAxis;
                // plusSlot + 1 is the matching minus direction, by the order of the Direction
                // enum.
                if (!_castRay(start, dir, plusSlot + sign, extent, annotate, annotation))
                    return GxErrorState::passOn();
            }
        }
    }
    return 1;
}

unsigned GxRaySimpEvaluator::_castRay(const GxVec3f& start, const GxVec3f& dir, int direction,
                                      float extent, unsigned annotate, GxNode* annotation) {
    const GxRay3f ray(start, dir);
    unsigned hitO = 0, hitS = 0;
    float distO = 0.0f, distS = 0.0f;
    GxVec3f normalO, normalS;
    if (!rayPick(m_orig.shapes, m_orig.matrices, m_orig.colors, ray, hitO, m_colorsO, distO,
                 normalO) ||
        !rayPick(m_simp.shapes, m_simp.matrices, m_simp.colors, ray, hitS, m_colorsS, distS,
                 normalS))
        return GxErrorState::passOn();
    // Depth is defined only when both models are hit; otherwise -1 is passed on.
    const float depth = hitO && hitS ? (distO - distS) / extent : -1.0f;
    processPickResults(hitO, hitS, m_colorsO, m_colorsS, normalO, normalS, depth,
                       m_count[direction], m_sum[direction]);
    if (annotate &&
        !makeAnnot(annotation, start, hitO, hitS, m_colorsO, m_colorsS, normalO, normalS, depth))
        return GxErrorState::passOn();
    return 1;
}

unsigned GxRaySimpEvaluator::buildShapeList(const GxNode* node, const GxPath& path,
                                            GxVec<const GxShape*>& shapes,
                                            GxVec<GxMatrix4f>& matrices, GxVec<GxVec4f>& colors) {
    // Each level gets its own copy of the path, so siblings do not see one another's nodes.
    GxPath here = path;
    if (!here.append(const_cast<GxNode*>(node))) return GxErrorState::passOn();
    if (node->flags() & GxNode::ShapeFlag) {
        GxMatrix4f world, inverse;
        // The world matrix includes the root's transforms; its inverse moves rays into shape space
        // for picking.
        here.accumulateTransforms(world, 0, 0x7fffffff);
        if (!world.invert(inverse))
            return GxErrorState::fail("GxRaySimpEvaluator", "buildShapeList", "!bSingular", 5);
        // The nearest material: from the leaf up, each node's attributes last to first.
        GxVec4f color = kNoColor;
        bool found = false;
        // Search stops at the first material found, so the material nearest the shape wins.
        for (int i = here.length() - 1; i >= 0 && !found; --i) {
            const GxNode* n = here[i];
            for (int a = n->numAttributes() - 1; a >= 0 && !found; --a) {
                if (n->attribute(a)->isOfType(GxMaterial::classTypeID())) {
                    color = static_cast<const GxMaterial*>(n->attribute(a))->diffuse();
                    found = true;
                }
            }
        }
        if (!shapes.append(static_cast<const GxShape*>(node)) || !matrices.append(inverse) ||
            !colors.append(color))
            return GxErrorState::passOn();
        return 1;
    }
    const int n =
        (node->flags() & GxNode::LODFlag) ? std::min(node->numChildren(), 1) : node->numChildren();
    for (int i = 0; i < n; ++i)
        if (node->child(i) && !buildShapeList(node->child(i), here, shapes, matrices, colors))
            return GxErrorState::passOn();
    return 1;
}

unsigned GxRaySimpEvaluator::rayPick(const GxVec<const GxShape*>& shapes,
                                     const GxVec<GxMatrix4f>& matrices,
                                     const GxVec<GxVec4f>& colors, const GxRay3f& ray,
                                     unsigned& hit, GxVec<GxVec4f>& hitColors, float& dist,
                                     GxVec3f& normal) {
    hit = 0;
    // Starting at the largest float, any pick is closer and becomes the first candidate.
    dist = GxLimits::floatMax;
    hitColors.clear();
    GxPickPoint pick;
    for (int i = 0; i < shapes.length(); ++i) {
        GxRay3f local = ray;
        local.transform(matrices[i]);
        bool picked = false;
        if (!m_picker.pick(*shapes[i], local, picked, pick)) return GxErrorState::passOn();
        if (!picked) continue;
        hit = 1;
        const float d = (pick.point - local.origin()).length();
        // Only the nearest pick over all shapes sets the colours and normal; a hit on any shape
        // sets `hit`.
        if (d < dist) {
            dist = d;
            hitColors.clear();
            // The picked primitive's own colours take precedence over the shape's material colour.
            if (!(pick.colors.isEmpty() ? hitColors.append(colors[i])
                                        : hitColors.append(pick.colors)))
                return GxErrorState::passOn();
            normal = pick.normal.normalized();
            // The normal is turned to face the ray's origin.
            if (normal.dot(local.direction()) > 0.0f) normal = -normal;
        }
    }
    return 1;
}

void GxRaySimpEvaluator::processPickResults(unsigned hitO, unsigned hitS,
                                            const GxVec<GxVec4f>& colorsO,
                                            const GxVec<GxVec4f>& colorsS, const GxVec3f&,
                                            const GxVec3f&, float, int& count, float& sum) {
    // Rays that miss both models are not counted in any direction.
    if (!hitO && !hitS) return;
    ++count;
    // A ray that hits only one model counts but adds nothing, so it lowers that direction's ratio.
    if (hitO && hitS && sameColors(colorsO, colorsS)) sum += 1.0f;
}

bool GxRaySimpEvaluator::sameColors(const GxVec<GxVec4f>& a, const GxVec<GxVec4f>& b) {
    if (a.length() != b.length()) return false;
    if (a.length() == 0) return true;
    if (a.length() == 1) return a[0] == b[0];
    // Matching is order-free: each colour of `a` uses up one equal colour of `b`; e.g. {red,
    // green} against {green, red} matches.
    GxVec<GxVec4f> unused = b;
    for (int i = 0; i < a.length(); ++i) {
        int j = 0;
        while (j < unused.length() && !(unused[j] == a[i])) ++j;
        if (j == unused.length()) return false;
        // A used entry is overwritten so a repeated colour in `a` needs a repeated colour in `b`.
        unused[j] = kNoColor;
    }
    return true;
}

unsigned GxRaySimpEvaluator::addPoint(GxNode* annotation, const GxVec3f& point,
                                      const GxVec3f& color) {
    auto* points = static_cast<GxPointSet*>(annotation);
    return points->addPrimitive(GxStrideIter(&point[0], 1, 3), GxStrideIter(),
                                GxStrideIter(&color[0], 1, 3), GxStrideIter())
               ? 1
               : GxErrorState::passOn();
}

unsigned GxRaySimpEvaluator::makeAnnot(GxNode* annotation, const GxVec3f& start, unsigned hitO,
                                       unsigned hitS, const GxVec<GxVec4f>& colorsO,
                                       const GxVec<GxVec4f>& colorsS, const GxVec3f&,
                                       const GxVec3f&, float) {
    if (!hitO && !hitS) return 1;
    // Grey value 1 marks agreement and 0 disagreement, so the point shows white or black.
    const float g = hitO && hitS && sameColors(colorsO, colorsS) ? 1.0f : 0.0f;
    return addPoint(annotation, start, GxVec3f(g, g, g)) ? 1 : GxErrorState::passOn();
}

unsigned GxRaySimpEvaluator::computeStepSizes(const GxBox3f& box, float& dx, float& dy, float& dz) {
    const GxVec3f e = box.max() - box.min();
    float* d[3] = {&dx, &dy, &dz};
    if (m_numRaysToShoot != -1) {
        const float surface = 2.0f * (e[0] * e[1] + e[1] * e[2] + e[0] * e[2]);
        if (surface == 0.0f)
            return GxErrorState::fail("GxRaySimpEvaluator", "computeStepSizes", "surface != 0", 5);
        // k is cells per unit length; e.g. 1000 rays over a unit cube (surface 6) gives k ≈ 12.9,
        // so 13 cells per axis and a step of 1/13.
        const float k = std::sqrt(float(m_numRaysToShoot) / surface);
        for (int i = 0; i < 3; ++i) {
            // At least one cell per axis, so a flat extent still gets one step.
            const int n = std::max(1, int(std::floor(k * e[i] + 0.5f)));
            *d[i] = e[i] / float(n);
        }
        return 1;
    }
    for (int i = 0; i < 3; ++i) {
        if (m_steps[i] == 0)
            return GxErrorState::fail("GxRaySimpEvaluator", "computeStepSizes", "numSteps != 0", 5);
        *d[i] = e[i] / float(m_steps[i]);
    }
    return 1;
}

void GxRaySimpEvaluator::chooseTestPlanes(const GxBox3f& box, bool& useXY, bool& useYZ,
                                          bool& useZX) {
    const GxVec3f e = box.max() - box.min();
    // Threshold is 5 % of the box surface; e.g. for 10×10×0.1 the surface is 204 and t = 10.2, so
    // only the XY plane (area 100) is sampled.
    const float t = 0.05f * 2.0f * (e[0] * e[1] + e[1] * e[2] + e[2] * e[0]);
    useXY = e[0] * e[1] > t;
    useYZ = e[1] * e[2] > t;
    useZX = e[2] * e[0] > t;
}

float GxRaySimpEvaluator::rnd() {
    m_random = m_random * 1664525u + 1013904223u;
    // Putting 23 random mantissa bits under the exponent of 1.0 gives a float in [1, 2).
    const std::uint32_t bits = 0x3f800000u | (m_random & 0x7fffffu);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    // Maps [1, 2) to [-variation/2, variation/2).
    return (f - 1.0f) * m_variation - m_variation * 0.5f;
}

float GxRaySimpEvaluator::finalQuality(const float* sum, const int* count) {
    bool any = false;
    float q = 0.0f;
    for (int i = 0; i < NumDirections; ++i) {
        if (count[i] == 0) continue;
        const float r = sum[i] / float(count[i]);
        // The worst direction decides; e.g. ratios 0.9 and 0.8 give 0.8. Directions with no
        // counted rays are skipped.
        q = any ? std::min(q, r) : r;
        any = true;
    }
    // With no counted ray at all the score is 0.
    return any ? q : 0.0f;
}
