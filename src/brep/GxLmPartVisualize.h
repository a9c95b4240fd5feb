#pragma once
// GxLmPartVisualize: a simplifier that does not simplify: it draws the boundary
// representations of the part nodes under a node as colour-coded polylines, for inspecting
// B-reps. Nothing is stamped on the result.
//
// apply() finds the parts (depth first; at a level-of-detail node the LOD-selection
// callback picks the one child to descend into; nothing below a part is searched) and
// builds a group per part that has a B-rep (with a single part found, the result root is
// that part's group) holding named polyline sets (property gxPropName), each with its
// own material, made when their flags are on:
//   "GxLmPartVisualize::XYZTrimCurves"        yellow, width 2: every coedge's edge in
//                                             space with an arrow on the loop's direction
//                                             (at the first point when the coedge runs
//                                             against its edge), or control polygons
//   "GxLmPartVisualize::LiftedUVTrimCurves"   red, width 2, dashed: trims evaluated on
//                                             the surface (26 samples, end arrow)
//   "GxLmPartVisualize::UnmatchedTrimCurves"  red, width 2: edges used by fewer than two
//                                             coedges (borders, gaps)
//   "GxLmPartVisualize::UVTrimCurves"         white: each face's trims in its parameter
//                                             square, laid out beside the part (below)
//   "GxLmPartVisualize::SurfaceCtlPointMesh"  dark green: surface control nets
//   "GxLmPartVisualize::SurfaceTessellation"  light blue triangle strips with normals
// and the attributes found on the path to the part (its placement, for instance).
//
// Parameter-space layout: the faces of a shell are drawn as unit squares (with their u
// and v axes, u arrowed) in a grid of n = floor(sqrt(faces in the shell)) columns,
// each square 1.25 apart, scaled by d / n where d is the part box's diagonal, starting at
// the box's maximum corner and moved 1.5 d along x for each further shell of a region.
//
// Faces: all, or only those whose global index lies in [beginFace, endFace] when
// beginFace is not -1. The tessellation parameters are GxBrepTessParams' seven values; a
// non-zero fourth or fifth value (a whole-body mesh) clears trim suppression and the face
// range at the start of apply, and the whole B-rep is then meshed at once instead of face
// by face. Faces the mesher cannot mesh are left out and counted (failedFaces()).
//
// Wireframe mode (setWFRepZadFlag): draws each part's wireframe representation instead,
// one yellow polyline per edge in one set per part, all under the result root; with the
// XYZ trim and XYZ control polygon flags both off there is nothing to draw them into and
// parts are skipped.
//
// One diagnostic line per trim curve drawn goes to standard output ("Tessellating curve
// of N XYZ points and MUV points.").
//
// Errors: null topology or geometry in a B-rep (code 5, e.g. "pFace != NULL"), a curve that
// is not a NURBS (code 1), decreasing knots (code 5), allocation failure (code 20). A
// failed apply hands out nothing.
//
// @sa GxBrep, GxBrepTessellator, GxLineStyle, LmPartNode
#include "toolkit/GxBox3f.h"
#include "toolkit/GxBrep.h"
#include "toolkit/GxBrepTessParams.h"
#include "toolkit/GxBrepTessellator.h"
#include "toolkit/GxGroup.h"
#include "toolkit/GxPath.h"
#include "toolkit/GxPolylineSet.h"
#include "toolkit/GxSimplifier.h"
#include "toolkit/GxStackNodeIter.h"
#include "toolkit/GxTriStripSet.h"
#include "toolkit/LmPartNode.h"

class GxLmPartVisualize : public GxTypeDef<GxLmPartVisualize, GxSimplifier> {
public:
    static constexpr const char* kTypeName = "GxLmPartVisualize";
    static constexpr const char* kTypeGUID = "{022D7948-AEBB-45B1-A1F6-498C02A843A9}";
    static constexpr bool kHasFactory = true;

    GxLmPartVisualize() = default;
    // Copies every setting; the working state of a run is not copied.
    GxLmPartVisualize(const GxLmPartVisualize& o) : GxTypeDef(o) { copySettings(o); }
    GxLmPartVisualize& operator=(const GxLmPartVisualize& o) {
        copySettings(o);
        return *this;
    }

    // Sets `out` to the drawing (a new GxGroup, one reference for the caller).
    unsigned apply(const GxNode& in, GxNode*& out) override;

    unsigned setBeginFace(int face) { return set(m_beginFace, face); }
    int beginFace() const { return m_beginFace; }
    unsigned setEndFace(int face) { return set(m_endFace, face); }
    int endFace() const { return m_endFace; }
    unsigned setTessParams(const GxBrepTessParams& params) { return set(m_tessParams, params); }
    const GxBrepTessParams& getTessparams() const { return m_tessParams; }
    unsigned setTessellationFlag(unsigned on) { return set(m_tessellation, on); }
    unsigned tessellationFlag() const { return m_tessellation; }
    unsigned setTrimSuppressFlag(unsigned on) { return set(m_trimSuppress, on); }
    unsigned trimSuppressFlag() const { return m_trimSuppress; }
    unsigned setXYZTrimFlag(unsigned on) { return set(m_xyzTrim, on); }
    unsigned xyzTrimFlag() const { return m_xyzTrim; }
    unsigned setUVTrimFlag(unsigned on) { return set(m_uvTrim, on); }
    unsigned uvTrimFlag() const { return m_uvTrim; }
    unsigned setLiftedUVTrimFlag(unsigned on) { return set(m_liftedUVTrim, on); }
    unsigned liftedUVTrimFlag() const { return m_liftedUVTrim; }
    unsigned setUnmatchedTrimFlag(unsigned on) { return set(m_unmatchedTrim, on); }
    unsigned unmatchedTrimFlag() const { return m_unmatchedTrim; }
    unsigned setXYZCtlPgonFlag(unsigned on) { return set(m_xyzCtlPgon, on); }
    unsigned xyzCtlPgonFlag() const { return m_xyzCtlPgon; }
    unsigned setUVCtlPgonFlag(unsigned on) { return set(m_uvCtlPgon, on); }
    unsigned uvCtlPgonFlag() const { return m_uvCtlPgon; }
    unsigned setSurfCtlMeshFlag(unsigned on) { return set(m_surfCtlMesh, on); }
    unsigned surfCtlMeshFlag() const { return m_surfCtlMesh; }
    unsigned setWFRepZadFlag(unsigned on) { return set(m_wfRepZad, on); }
    unsigned WFRepZadFlag() const { return m_wfRepZad; }

    // Faces of the last run that could not be meshed (left out of the tessellation).
    int failedFaces() const { return m_failedFaces; }

protected:
    // The output sets of one part (null where their flag is off).
    struct PartSets {
        GxAutoPtr<GxPolylineSet> xyz, lifted, unmatched, uv, ctlMesh;
        GxAutoPtr<GxTriStripSet> tessellation;
    };

    unsigned findLmParts(const GxNode* lgNode);
    static unsigned NodeActionF(GxNodeIter* iter, GxNodeIter::ActionTime when, int depth,
                                GxNode* node, unsigned childIndex,
                                GxRefCountedHandle<GxRefCountedBody>& data, float param);
    void _enforceConsistency();
    unsigned _showWFRep(const GxNode& in, GxNode*& out);

    unsigned _showPart(int partIndex, GxGroup& partGroup);
    unsigned _makeSets(GxGroup& partGroup, PartSets& sets);
    unsigned _showFace(const GxBrep& brep, const GxBrepFace& face, int shellInRegion,
                       int faceInShell, int facesInShell, int k,
                       const GxBrepTessellator& tessellator, PartSets& sets);
    unsigned _addTrimCurvesToPlines(GxPolylineSet* xyzSet, GxPolylineSet* uvSet,
                                    const GxBrepCoedge& coedge, const GxBrepXYZCurve* xyzCurve,
                                    const GxBrepUVCurve* uvCurve, const GxMatrix4f& faceTransform,
                                    const GxBrepSurface& surface,
                                    const GxBrepTessellator& tessellator);
    // A polyline with an arrow at its end (atStart false) or its first point (atStart true).
    unsigned _addArrowedSegmentToPline(GxPolylineSet& set, const GxVec<GxVec3f>& points,
                                       bool atStart) const;
    // Parameter points normalised into the unit square of `surface` and laid out by
    // `faceTransform`, with an end arrow.
    unsigned _addArrowedSegmentToPline(GxPolylineSet& set, const GxVec<GxVec2f>& uv,
                                       const GxBrepSurface& surface,
                                       const GxMatrix4f& faceTransform) const;
    unsigned _addUVTrimCurvesAxesToPline(GxPolylineSet& set, const GxMatrix4f& faceTransform);
    unsigned _addCtlMeshToPline(GxPolylineSet& set, const GxBrepSurface& surface);
    unsigned _findUnmatchedTrims(const GxBrep& brep, const GxBrepFace& face,
                                 const GxBrepSurface& surface, const GxBrepTessellator& tessellator,
                                 GxPolylineSet& set);
    unsigned _addLiftedUVTrimCurvesToPlines(GxPolylineSet& set, const GxBrepUVCurve& uvCurve,
                                            const GxBrepSurface& surface);

    // The layout of face k of shell `shellInRegion` (of `facesInShell` faces).
    GxMatrix4f _faceTransform(int k, int facesInShell, int shellInRegion) const;

private:
    template <class T, class V>
    static unsigned set(T& field, const V& value) {
        field = value;
        return 1;
    }
    void copySettings(const GxLmPartVisualize& o);
    bool faceInRange(int globalFace) const;
    unsigned tessellateFace(const GxBrepTessellator& tessellator, const GxBrepFace& face,
                            GxTriStripSet& set);

    // Working state of a run.
    GxAutoPtr<GxGroup> _simpRoot;
    GxVec<GxAutoPtr<LmPartNode>> m_parts;
    GxVec<GxPath> m_partPaths;
    GxBox3f m_partBox;
    int m_failedFaces = 0;

    // Settings.
    int m_beginFace = -1;
    int m_endFace = -1;
    GxBrepTessParams m_tessParams{0.34906584f, 0, 0, 0, 0, 0, 0};
    unsigned m_tessellation = 1;
    unsigned m_trimSuppress = 0;
    unsigned m_xyzTrim = 1;
    unsigned m_uvTrim = 1;
    unsigned m_liftedUVTrim = 0;
    unsigned m_unmatchedTrim = 1;
    unsigned m_xyzCtlPgon = 0;
    unsigned m_uvCtlPgon = 0;
    unsigned m_surfCtlMesh = 1;
    unsigned m_directionArrows = 1;
    unsigned m_wfRepZad = 0;
};
