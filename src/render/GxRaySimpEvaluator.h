#pragma once
// GxRaySimpEvaluator: scores a simplified model against the full one by ray casting.
//
// A jittered grid of parallel rays is shot through the common bounding box of both models
// along the three axes, in both directions (+Z, -Z, +X, -X, +Y, -Y). Each ray is picked
// against both models; a ray that meets neither is ignored, one that meets either counts for
// its direction, and it matches when both models show the same colour there (the colours of
// the picked primitive, or else the diffuse colour of the shape's nearest material, or
// (-1, -1, -1, -1) without one). The quality is the worst direction's ratio of matches to
// counted rays. With an annotation, every counted ray leaves a point at its start, white
// where the models agree and black where they do not.
//
// Grid: by default the budget of rays per unit of box surface (setNumRaysToShoot) sets the
// cell counts per axis, n = max(1, round(sqrt(budget / surface) * extent)); explicit cell
// counts (setNumStepsXYZ) replace it. A face family whose area is at most 5 % of the box
// surface is not sampled (a flat model is only seen along its normal). The jitter moves each
// ray by up to +-variation/2 of a cell, from a generator restarted at every evaluation, so
// equal inputs always give equal results.
//
// Every step is a virtual operation, so a subclass can replace the measure.
//
// @warning Level-of-detail nodes are walked through their first level only.
// @sa GxSimpEvaluator, GxShapePicker
#include <cstdint>

#include "render/GxSimpEvaluator.h"
#include "toolkit/GxBox3f.h"
#include "toolkit/GxMatrix4.h"
#include "toolkit/GxPath.h"
#include "toolkit/GxRay3f.h"
#include "toolkit/GxShape.h"
#include "toolkit/GxShapePicker.h"
#include "toolkit/GxVec.h"
#include "toolkit/GxVec4.h"

class GxRaySimpEvaluator : public GxSimpEvaluator {
public:
    enum Direction { PlusZ = 0, MinusZ, PlusX, MinusX, PlusY, MinusY, NumDirections };

    GxRaySimpEvaluator() = default;
    GxRaySimpEvaluator(int numRays, float variation)
        : m_numRaysToShoot(numRays), m_variation(variation) {}
    GxRaySimpEvaluator(int stepsX, int stepsY, int stepsZ, float variation)
        : m_numRaysToShoot(-1), m_steps{stepsX, stepsY, stepsZ}, m_variation(variation) {}
    GxRaySimpEvaluator(const GxRaySimpEvaluator& o);
    GxRaySimpEvaluator& operator=(const GxRaySimpEvaluator& o);

    unsigned apply(const GxNode* orig, const GxNode* simp, float& quality) override;
    // The same, and `annotation` receives a new point set (one reference for the caller).
    virtual unsigned apply(const GxNode* orig, const GxNode* simp, float& quality,
                           GxNode*& annotation);

    // n < 1 is rejected (0, nothing reported); otherwise explicit step counts are dropped.
    unsigned setNumRaysToShoot(int n);
    int numRaysToShoot() const { return m_numRaysToShoot; }
    // Any count < 1 is rejected; otherwise the ray budget is dropped.
    unsigned setNumStepsXYZ(int x, int y, int z);
    void numStepsXYZ(int& x, int& y, int& z) const {
        x = m_steps[0];
        y = m_steps[1];
        z = m_steps[2];
    }
    // Rejected unless 0 < v < 1.
    unsigned setVariation(float v);
    float variation() const { return m_variation; }

    // Tallies of the last successful evaluation, per Direction.
    int rayCount(int direction) const { return m_count[direction]; }
    float matchSum(int direction) const { return m_sum[direction]; }

protected:
    virtual unsigned _apply(const GxNode* orig, const GxNode* simp, unsigned annotate,
                            float& quality, GxNode*& annotation);
    virtual unsigned buildShapeList(const GxNode* node, const GxPath& path,
                                    GxVec<const GxShape*>& shapes, GxVec<GxMatrix4f>& matrices,
                                    GxVec<GxVec4f>& colors);
    virtual unsigned rayPick(const GxVec<const GxShape*>& shapes, const GxVec<GxMatrix4f>& matrices,
                             const GxVec<GxVec4f>& colors, const GxRay3f& ray, unsigned& hit,
                             GxVec<GxVec4f>& hitColors, float& dist, GxVec3f& normal);
    virtual void processPickResults(unsigned hitO, unsigned hitS, const GxVec<GxVec4f>& colorsO,
                                    const GxVec<GxVec4f>& colorsS, const GxVec3f& normalO,
                                    const GxVec3f& normalS, float depth, int& count, float& sum);
    virtual bool sameColors(const GxVec<GxVec4f>& a, const GxVec<GxVec4f>& b);
    virtual unsigned addPoint(GxNode* annotation, const GxVec3f& point, const GxVec3f& color);
    virtual unsigned makeAnnot(GxNode* annotation, const GxVec3f& start, unsigned hitO,
                               unsigned hitS, const GxVec<GxVec4f>& colorsO,
                               const GxVec<GxVec4f>& colorsS, const GxVec3f& normalO,
                               const GxVec3f& normalS, float depth);
    virtual unsigned computeStepSizes(const GxBox3f& box, float& dx, float& dy, float& dz);
    virtual void chooseTestPlanes(const GxBox3f& box, bool& useXY, bool& useYZ, bool& useZX);
    virtual float rnd();
    virtual float finalQuality(const float* sum, const int* count);

private:
    // One model's shapes, their inverse world matrices and colours.
    struct ShapeList {
        GxVec<const GxShape*> shapes;
        GxVec<GxMatrix4f> matrices;
        GxVec<GxVec4f> colors;
    };
    // Casts one ray at both models and tallies it under `direction`.
    unsigned _castRay(const GxVec3f& start, const GxVec3f& dir, int direction, float extent,
                      unsigned annotate, GxNode* annotation);
    // Both sweeps (+ and -) of rays along `axis` over the plane of the other two axes:
    // `outer` and `inner` name them in loop order.
    unsigned _sweepPlane(int axis, int outer, int inner, const float* steps, unsigned annotate,
                         GxNode* annotation);

    int m_numRaysToShoot = 1000;
    int m_steps[3] = {-1, -1, -1};
    float m_variation = 0.75f;
    std::uint32_t m_random = 0;

    // Working state of one evaluation.
    ShapeList m_orig, m_simp;
    GxShapePicker m_picker;
    GxBox3f m_box;
    float m_eps = 0.0f;
    int m_count[NumDirections] = {};
    float m_sum[NumDirections] = {};
    GxVec<GxVec4f> m_colorsO, m_colorsS;
};
