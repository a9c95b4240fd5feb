#pragma once
// GxFeatureExtractor: what the two feature extractors share (GxFeatureLinesExtract draws
// feature edges as two-point polylines, GxFeatureVertsExtract takes points from B-rep
// edges). It is not a registered type of its own: both extractors are registered as
// direct children of GxSimplifier.
//
// Settings: the dihedral-angle threshold of a feature edge (maxAngle, degrees), whether
// parts take their edges from their B-rep (useBrep) and whether a part that has only the
// second kernel's B-rep may use it (useRQBrep). Setters accept any value. Level-of-detail
// nodes are walked through LODSelectCB, which always picks the finest level (child 0).
//
// The walk (extract) visits the input depth first and hands each node to one of three
// paths that the subclasses supply:
//  - an LmPartNode, when useBrep is on: its B-rep (extractFromGxBrep), else its second
//    kernel's B-rep (extractFromRQBrep, only with useRQBrep), else its meshes;
//  - a GxRangeLOD or a GxTriStripSet: its meshes (extractFromAngle);
//  - any other level-of-detail node: the one child the LOD-selection callback picks;
//  - any other node: each child in order. A node is a success when any of its children
//    was; a node without children yields false.
// A path that fails (memory, a broken B-rep) ends the whole walk: the run fails rather
// than hand out the lines of the other branches as the model's.
// Every path receives `toResult`, the matrix from the frame in which its node is placed
// to the frame of the result (the transforms met on the way down from the input, the
// input's own included; the node's own transforms are the path's to apply), and writes its
// geometry in the result's frame, so that the parts of an assembly keep their placements.
//
// Part metadata (string properties of the part node): the tessellation tolerances
// "Chordal::Chordal" / "Chordal" / "Chordal::" (a chordal deviation, given with a
// negative sign) and "Angular::Angular" / "Angular" / "Angular::" (degrees), and the
// measurement unit "GX_PROP_MEASUREMENT_UNITS" / "GX_PROP_MEASUREMENT_UNITS::" with the
// unit table below (case-sensitive; unknown text is code 11, which has no factor).
//
// @sa GxFeatureLinesExtract, GxFeatureVertsExtract, LmPartNode
#include "toolkit/GxBrep.h"
#include "toolkit/GxMatrix4.h"
#include "toolkit/GxPolylineSet.h"
#include "toolkit/GxRQBrep.h"
#include "toolkit/GxSimplifier.h"
#include "toolkit/GxVertexShape.h"
#include "toolkit/LmPartNode.h"

class GxFeatureExtractor : public GxSimplifier {
public:
    // Measurement units: codes 0 .. 10 as in unitName(); any other text is kUnknownUnit.
    enum : int { kUnitCount = 11, kUnknownUnit = 11 };

    unsigned setMaxAngle(float degrees) {
        m_maxAngle = degrees;
        return 1;
    }
    float maxAngle() const { return m_maxAngle; }
    unsigned setUseBrep(unsigned on) {
        m_useBrep = on;
        return 1;
    }
    unsigned useBrep() const { return m_useBrep; }
    unsigned setUseRQBrep(unsigned on) {
        m_useRQBrep = on;
        return 1;
    }
    unsigned useRQBrep() const { return m_useRQBrep; }

    // The extractors read no attributes of their own: adds nothing.
    unsigned attrTypes(GxPtrVec<const GxType>& types) const override;

    // Always the finest level: childIndex = 0.
    static unsigned LODSelectCB(GxSimplifier* simplifier, GxLOD* lod, void* data, int& childIndex);

    // The unit string of codes 0 .. 10 ("Micrometers" .. "Mils"); null for others.
    static const char* unitName(int code);

protected:
    GxFeatureExtractor(float maxAngle, unsigned useBrep, unsigned useRQBrep);
    // Copies the LOD-selection callback and the three settings; the ratio and the shape
    // callback get their defaults.
    GxFeatureExtractor(const GxFeatureExtractor& o);
    // Copies the three settings.
    GxFeatureExtractor& operator=(const GxFeatureExtractor& o);

    // The name the extractor reports errors under.
    virtual const char* _className() const = 0;

    // Starts a run: no failure recorded yet.
    void _beginRun() { m_runFailed = false; }
    // Whether a path of this run failed with an error.
    bool _runFailed() const { return m_runFailed; }
    // For a path that fails with the error already recorded: marks the run failed, passes
    // the error on and returns 0.
    unsigned _failRun(const char* passedOnBy = __builtin_FUNCTION()) {
        m_runFailed = true;
        return GxErrorState::passOn(passedOnBy);
    }

    // The walk described above. `toResult` places `node` in the result.
    unsigned extract(const GxNode& node, const GxMatrix4f& toResult, GxVertexShape& set);
    // A part node's B-rep, or its meshes when it has none (or is no part node).
    unsigned extractFromBrep(const GxNode& node, const GxMatrix4f& toResult, GxVertexShape& set);
    virtual unsigned extractFromGxBrep(LmPartNode& part, const GxMatrix4f& toResult,
                                       GxVertexShape& set) = 0;
    virtual unsigned extractFromRQBrep(LmPartNode& part, const GxMatrix4f& toResult,
                                       GxVertexShape& set) = 0;
    virtual unsigned extractFromAngle(const GxNode& node, const GxMatrix4f& toResult,
                                      GxVertexShape& set) = 0;

    // Replaces the caller's defaults by the part's tolerances where it has them: chordal =
    // -(chordal property), angular = angular property in radians. Always true.
    static unsigned getTessellationParameters(const GxNode& partNode, double& chordal,
                                              double& angular);
    // The part's chordal property as written / its angular property in radians; value 0
    // and false when the node is no part node or has no such property.
    static unsigned getChordalTessParam(const GxNode& partNode, double& value);
    static unsigned getAngularTessParam(const GxNode& partNode, double& value);
    // The unit code of the part's measurement-unit property. False (and an error) for a
    // null node or a part without the property; a text that is not plain ASCII leaves
    // `code` unchanged.
    static unsigned obtainMeasureUnit(const GxNode* partNode, int& code);
    // Metres per unit of codes 0 .. 10; false, `scale` unchanged, for any other code.
    static unsigned obtainScaleToRqFromUnit(int code, double& scale);

    // Loads the part's metadata and B-rep; `brep` null when the part has none. False when
    // loading failed.
    static unsigned loadBrep(LmPartNode& part, GxBrep*& brep);
    static void tessellationTolerances(LmPartNode& part, const GxBrep& brep, double& chordal,
                                       double& angular);
    // Calls f(loop) for every loop of every face of every shell of every region (null
    // entries skipped); stops at the first f that returns 0 and returns that.
    template <class F>
    static unsigned forEachLoop(const GxBrep& brep, F f);

    // Loads the part's metadata and second-kernel view; `view` null when the part has none,
    // no unit property or a unit without a factor (the caller then draws the part from its
    // meshes). `metresPerUnit` is the factor of the part's unit. False when loading failed.
    // rqTessellationParameters gives the view's edge tolerances: its defaults, replaced by
    // the part's metadata (converted into metres).
    static unsigned loadRQBrep(LmPartNode& part, GxRQBrep*& view, double& metresPerUnit);
    static unsigned rqTessellationParameters(LmPartNode& part, double metresPerUnit,
                                             RqBrepTessParams& params);

    // After a B-rep step of a part failed: running out of memory fails the run; anything
    // else (a B-rep that cannot be loaded or drawn) leaves the part to its meshes.
    unsigned _brepFailed(const GxNode& part, const GxMatrix4f& toResult, GxVertexShape& set);

    // Appends every primitive of `from` to `to`: points divided by `unitScale` and placed by
    // `toResult`, normals (when both bind them per vertex) placed likewise.
    static unsigned appendPlaced(const GxVertexShape& from, double unitScale,
                                 const GxMatrix4f& toResult, GxVertexShape& to);

    // Maps a point / a normal into the result (normals by the inverse transpose,
    // renormalised).
    static GxVec3f placePoint(const GxMatrix4f& toResult, const GxVec3f& p) {
        return toResult.transformPoint(p);
    }
    static GxVec3f placeNormal(const GxMatrix4f& normalMatrix, const GxVec3f& n);
    // The matrix that places normals for `toResult` (identity when it cannot be inverted).
    static GxMatrix4f normalMatrixOf(const GxMatrix4f& toResult);

private:
    unsigned walk(const GxNode& node, const GxMatrix4f& toResult, GxVertexShape& set,
                  GxVec<const GxNode*>& stack);

    float m_maxAngle;
    unsigned m_useBrep;
    unsigned m_useRQBrep;
    bool m_runFailed = false;
};

template <class F>
unsigned GxFeatureExtractor::forEachLoop(const GxBrep& brep, F f) {
    for (int r = 0; r < brep.numRegions(); ++r) {
        const GxBrepRegion* region = brep.region(r);
        if (!region) continue;
        for (int s = 0; s < region->numShells(); ++s) {
            const GxBrepShell* shell = brep.shell(region->shellIndex(s));
            if (!shell) continue;
            for (int fi = 0; fi < shell->numFaces(); ++fi) {
                const GxBrepFace* face = brep.face(shell->faceIndex(fi));
                if (!face) continue;
                for (int l = 0; l < face->numLoops(); ++l)
                    if (const GxBrepLoop* loop = brep.loop(face->loopIndex(l)))
                        if (!f(*loop)) return 0;
            }
        }
    }
    return 1;
}
