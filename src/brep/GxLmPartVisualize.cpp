/*
 * Builds a scene graph that shows the B-rep geometry of part nodes for inspection. It can draw
 * trim curves in space and in per-face parameter squares, lifted parameter curves, trims without a
 * partner face, NURBS control polygons and meshes, and a tessellation, each in its own named and
 * coloured set. apply() walks the input graph with a node iterator whose static action collects
 * part nodes and their paths. For each part it then makes the wanted sets, visits regions, shells,
 * faces, loops and coedges, and adds the sets to a group; when there are several parts, each gets
 * its own group under the root. The wireframe flag switches to _showWFRep(), which draws only the
 * edges of each part's wireframe B-rep. Errors go through GxErrorState, and any failure discards
 * the whole output root.
 */
#include "brep/GxLmPartVisualize.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "brep/GxLmPartVisualizeDataBody.h"
#include "toolkit/GxAlloc.h"
#include "toolkit/GxBrepNURBSSurface.h"
#include "toolkit/GxBrepNURBSUVCurve.h"
#include "toolkit/GxBrepNURBSXYZCurve.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxLineStyle.h"
#include "toolkit/GxMaterial.h"
#include "toolkit/GxStringPropAtom.h"

namespace {
const char* const kClass = "GxLmPartVisualize";

// Looks of the output sets.
struct SetLook {
    // Property name given to the set; null gives it no name.
    const char* name;
    GxVec4f diffuse;
    bool lit;  // specular (0.5, 0.5, 0.5, 1) and ambient (0.2, 0.2, 0.32, 1)
    float lineWidth;  // 0: no line style
    int lineType;  // with a line style
    bool displayValue;  // the set's own line width set to 1.0
};
// Yellow solid lines of width 2, for space trim curves and space control polygons.
const SetLook kXYZLook{
    "GxLmPartVisualize::XYZTrimCurves", {1, 1, 0, 1}, false, 2.0f, GxLineStyle::Solid, true};
const SetLook kLiftedLook{
    "GxLmPartVisualize::LiftedUVTrimCurves", {1, 0, 0, 1}, false, 2.0f, GxLineStyle::Dashed, true};
const SetLook kUnmatchedLook{
    "GxLmPartVisualize::UnmatchedTrimCurves", {1, 0, 0, 1}, false, 2.0f, GxLineStyle::Solid, true};
// Lit white with no line style, for the parameter-square drawings.
const SetLook kUVLook{"GxLmPartVisualize::UVTrimCurves", {1, 1, 1, 1}, true, 0.0f, 0, false};
const SetLook kCtlMeshLook{
    "GxLmPartVisualize::SurfaceCtlPointMesh", {0, 0.5f, 0, 1}, false, 0.0f, 0, false};
const SetLook kTessellationLook{
    "GxLmPartVisualize::SurfaceTessellation", {0.5f, 0.5f, 0.8f, 1}, true, 0.0f, 0, false};
// The wireframe set of one part.
const SetLook kWireLook{nullptr, {1, 1, 0, 1}, false, 2.0f, GxLineStyle::Solid, true};

// Samples of a lifted trim curve.
constexpr int kLiftedSamples = 26;
// Spacing of the parameter squares, in squares, and of the shells, in box diagonals.
constexpr float kSquarePitch = 1.25f;
// The squares of shell s start 1.5 * s box diagonals to the right of the part box's max corner, so
// successive shells do not overlap.
constexpr float kShellPitch = 1.5f;
// Arrow length as a share of the polyline's length.
constexpr float kArrowShare = 0.05f;

// Reports a missing topology entity under "apply" with code 5 and returns what fail gives, which
// callers return as their own result.
unsigned nullTopology(const char* what) { return GxErrorState::fail(kClass, "apply", what, 5); }

// Gives a shape its material, line style, name and display value.
unsigned dress(GxVertexShape& shape, const SetLook& look) {
    // The look decides the attributes: a material always, a line style only for a positive width,
    // and a name property only for a non-null name.
    GxAutoPtr<GxMaterial> material(new GxMaterial(look.diffuse));
    if (!material)
        return GxErrorState::fail(kClass, "apply", "Allocation failed: pMat = new GxMaterial", 20);
    if (look.lit) {
        material->setSpecular({0.5f, 0.5f, 0.5f, 1.0f});
        material->setAmbient({0.2f, 0.2f, 0.32f, 1.0f});
    }
    if (!shape.appendAttribute(material.get())) return GxErrorState::passOn();
    if (look.lineWidth > 0.0f) {
        GxAutoPtr<GxLineStyle> style(new GxLineStyle(look.lineWidth, look.lineType));
        if (!style)
            return GxErrorState::fail(kClass, "apply",
                                      "Allocation failed: pStyle = new GxLineStyle", 20);
        if (!shape.appendAttribute(style.get())) return GxErrorState::passOn();
    }
    if (look.name) {
        auto* name = new GxStringPropAtom(look.name);
        if (!name)
            return GxErrorState::fail(kClass, "apply",
                                      "Allocation failed: pName = new GxStringPropAtom", 20);
        if (!shape.addProp(gxPropName, name)) return GxErrorState::passOn();
    }
    // Only looks with displayValue set reach this cast, and each of them dresses a polyline set
    // made by makeLineSet.
    if (look.displayValue) static_cast<GxPolylineSet&>(shape).setLineWidth(1.0f);
    return 1;
}

// A new polyline set dressed as `look` says, held by `set`.
unsigned makeLineSet(const SetLook& look, GxAutoPtr<GxPolylineSet>& set) {
    set.reset(new GxPolylineSet);
    if (!set)
        return GxErrorState::fail(kClass, "apply", "Allocation failed: pPline = new GxPolylineSet",
                                  20);
    return dress(*set, look);
}

// Knots must be non-decreasing; the negated <= also rejects NaN. {0, 0, 1, 1} passes, while {0, 2,
// 1} fails at i = 1.
unsigned checkKnots(const double* knots, int count, const char* message) {
    for (int i = 0; i + 1 < count; ++i)
        if (!(knots[i] <= knots[i + 1])) return GxErrorState::fail(kClass, "apply", message, 5);
    return 1;
}

unsigned addPolyline(GxPolylineSet& set, const GxVec<GxVec3f>& points) {
    // A polyline needs two points; fewer adds nothing and counts as success.
    if (points.length() < 2) return 1;
    return set.addPrimitive(GxStrideIter(points[0].v, points.length()), GxStrideIter(),
                            GxStrideIter(), GxStrideIter());
}

GxVec3f unit(GxVec3f v) {
    v.normalize();
    return v;
}

// A parameter point in the unit square of the surface's domain.
GxVec3f normalisedUV(double u, double v, const GxBrepSurface& surface) {
    double u0, u1, v0, v1;
    surface.domain(u0, u1, v0, v1);
    // A collapsed or reversed domain divides by 1 instead of by zero or a negative width. For the
    // domain [2, 6], u = 4 maps to 0.5.
    const double du = u1 > u0 ? u1 - u0 : 1.0, dv = v1 > v0 ? v1 - v0 : 1.0;
    return GxVec3f(static_cast<float>((u - u0) / du), static_cast<float>((v - v0) / dv), 0.0f);
}

// Restores the trim flags when it goes out of scope.
class FlagsKept {
public:
    // Holds the array of four flag pointers by reference, so that array must outlive this object.
    // The destructor writes back the values read here on every return path.
    explicit FlagsKept(unsigned* const (&flags)[4]) : m_flags(flags) {
        for (int i = 0; i < 4; ++i) m_saved[i] = *m_flags[i];
    }
    ~FlagsKept() {
        for (int i = 0; i < 4; ++i) *m_flags[i] = m_saved[i];
    }

private:
    unsigned* const (&m_flags)[4];
    unsigned m_saved[4];
};
}  // namespace

// Copies the user settings only. Per-run state, such as the collected parts, the output root, the
// part box and the failed-face count, is left as it is.
void GxLmPartVisualize::copySettings(const GxLmPartVisualize& o) {
    m_beginFace = o.m_beginFace;
    m_endFace = o.m_endFace;
    m_tessParams = o.m_tessParams;
    m_tessellation = o.m_tessellation;
    m_trimSuppress = o.m_trimSuppress;
    m_xyzTrim = o.m_xyzTrim;
    m_uvTrim = o.m_uvTrim;
    m_liftedUVTrim = o.m_liftedUVTrim;
    m_unmatchedTrim = o.m_unmatchedTrim;
    m_xyzCtlPgon = o.m_xyzCtlPgon;
    m_uvCtlPgon = o.m_uvCtlPgon;
    m_surfCtlMesh = o.m_surfCtlMesh;
    m_directionArrows = o.m_directionArrows;
    m_wfRepZad = o.m_wfRepZad;
}

unsigned GxLmPartVisualize::apply(const GxNode& in, GxNode*& out) {
    // The wireframe mode has its own pass and skips everything below.
    if (m_wfRepZad) return _showWFRep(in, out);
    out = nullptr;
    m_failedFaces = 0;
    // Built afresh on each run and released to the caller only on success.
    _simpRoot.reset(new GxGroup);
    if (!_simpRoot)
        return GxErrorState::fail(kClass, "apply", "Allocation failed: _simpRoot = new GxGroup",
                                  20);
    // Must run before the trim suppression is handed to the tessellation parameters, since it may
    // set it to zero.
    _enforceConsistency();
    m_tessParams.setTrimSuppression(m_trimSuppress);

    // Fills m_parts and m_partPaths in walk order. A failure here skips the loop through ok.
    unsigned ok = findLmParts(&in);
    for (int i = 0; ok && i < m_parts.length(); ++i) {
        LmPartNode& part = *m_parts[i];
        // A failing ensureBrep is an error; a part that still has no B-rep afterwards is skipped.
        if (!part.ensureBrep()) {
            ok = GxErrorState::passOn();
            break;
        }
        if (!part.brep()) continue;
        // With one part, its shapes and attributes go straight under the root. With more, each
        // part gets its own group, so its attributes apply only to its own shapes.
        GxAutoPtr<GxGroup> group = _simpRoot;
        if (m_parts.length() > 1) {
            group.reset(new GxGroup);
            if (!group) {
                ok = GxErrorState::fail(kClass, "apply",
                                        "Allocation failed: pShapeGroup = new GxGroup", 20);
                break;
            }
            if (!_simpRoot->addChild(group.get())) ok = GxErrorState::passOn();
        }
        if (ok) ok = _showPart(i, *group);
    }
    // Cleared on both paths, so the parts found are not held after apply() returns.
    m_parts.clear();
    m_partPaths.clear();
    if (!ok) {
        _simpRoot.reset();
        return GxErrorState::passOn();
    }
    out = _simpRoot.release();
    return 1;
}

void GxLmPartVisualize::_enforceConsistency() {
    // A non-zero tessellation value 3 or 4 turns off trim suppression and the face range, so every
    // face is drawn.
    if (m_tessParams.value(3) != 0.0f || m_tessParams.value(4) != 0.0f) {
        m_trimSuppress = 0;
        m_beginFace = -1;
        m_endFace = -1;
    }
}

bool GxLmPartVisualize::faceInRange(int globalFace) const {
    // m_beginFace -1 selects every face. Otherwise the range is inclusive at both ends: 2..4 takes
    // faces 2, 3 and 4.
    return m_beginFace == -1 || (m_beginFace <= globalFace && globalFace <= m_endFace);
}

unsigned GxLmPartVisualize::findLmParts(const GxNode* lgNode) {
    m_parts.clear();
    m_partPaths.clear();
    // A null input fails before any walk.
    if (!lgNode) return GxErrorState::fail(kClass, "findLmParts", "lgNode != NULL", 1);
    GxAutoPtr<GxStackNodeIter> pIter(new GxStackNodeIter);
    if (!pIter)
        return GxErrorState::fail(kClass, "findLmParts",
                                  "Allocation failed: pIter = new GxStackNodeIter()", 20);
    // The body carries this object and the current node path to the static action; one body serves
    // both the pre and the post action.
    GxRefCountedHandle<GxRefCountedBody> body(gxNew<GxLmPartVisualizeDataBody>(this));
    if (!body)
        return GxErrorState::fail(kClass, "findLmParts",
                                  "Allocation failed: pBody = new GxLmPartVisualizeDataBody", 20);
    pIter->setPreAction(&GxLmPartVisualize::NodeActionF, body);
    pIter->setPostAction(&GxLmPartVisualize::NodeActionF, body);
    // The walk never changes the graph.
    if (!pIter->traverse(const_cast<GxNode*>(lgNode))) return GxErrorState::passOn();
    return 1;
}

unsigned GxLmPartVisualize::NodeActionF(GxNodeIter* iter, GxNodeIter::ActionTime when, int,
                                        GxNode* node, unsigned,
                                        GxRefCountedHandle<GxRefCountedBody>& data, float) {
    auto* body = static_cast<GxLmPartVisualizeDataBody*>(data.get());
    if (when == GxNodeIter::PostAction) {
        // The post action pops the node the pre action pushed, so path always runs from the root
        // to the current node.
        body->path.removeLast();
        return 1;
    }
    if (!body->path.append(node)) return GxErrorState::passOn();
    GxLmPartVisualize& self = *body->owner;
    if (node->isOfType(GxLOD::classTypeID())) {
        int index = -1;
        // The callback picks a child of the LOD. -1 or an index outside its children falls back to
        // the default child value.
        if (!self.lodSelectCB()(&self, static_cast<GxLOD*>(node), self.lodSelectCBData(), index))
            return GxErrorState::passOn();
        iter->setChildValue(
            index >= 0 && index < node->numChildren() ? index : GxNodeIter::defaultChildValue);
    } else if (node->isOfType(LmPartNode::classTypeID())) {
        // The path, ending at the part itself, is stored at the same index as the part, so
        // _showPart can gather the attributes that lead to it.
        if (!self.m_parts.append(GxAutoPtr<LmPartNode>(static_cast<LmPartNode*>(node))) ||
            !self.m_partPaths.append(body->path))
            return GxErrorState::passOn();
        iter->setChildValue(GxNodeIter::defaultChildValue);
    } else {
        iter->setChildValue(GxNodeIter::defaultVecChildValue);
    }
    return 1;
}

// Each wanted polyline set is made and added to the group at once. The tessellation set is only
// created here and is added in _showPart after it is filled. Unwanted sets stay null, and the
// drawing code tests each one before use.
unsigned GxLmPartVisualize::_makeSets(GxGroup& partGroup, PartSets& sets) {
    struct Wanted {
        bool on;
        const SetLook& look;
        GxAutoPtr<GxPolylineSet>& set;
    } const wanted[] = {
        {m_xyzTrim || m_xyzCtlPgon, kXYZLook, sets.xyz},
        {m_liftedUVTrim != 0, kLiftedLook, sets.lifted},
        {m_unmatchedTrim != 0, kUnmatchedLook, sets.unmatched},
        {m_uvTrim || m_uvCtlPgon, kUVLook, sets.uv},
        {m_surfCtlMesh != 0, kCtlMeshLook, sets.ctlMesh},
    };
    for (const Wanted& w : wanted) {
        if (!w.on) continue;
        if (!makeLineSet(w.look, w.set) || !partGroup.addChild(w.set.get()))
            return GxErrorState::passOn();
    }
    if (!m_tessellation) return 1;
    sets.tessellation.reset(new GxTriStripSet(GxVertexShape::PerVertex));
    if (!sets.tessellation)
        return GxErrorState::fail(kClass, "apply",
                                  "Allocation failed: pTess = new GxTriStripSet(GxVertexShape::"
                                  "PerVertex)",
                                  20);
    return 1;
}

unsigned GxLmPartVisualize::_showPart(int partIndex, GxGroup& partGroup) {
    // The part box is refreshed for each part; _faceTransform sizes and places the parameter
    // squares by it.
    const GxBrep& brep = *m_parts[partIndex]->brep();
    m_partBox.makeEmpty();
    if (!brep.getBBox(m_partBox)) return GxErrorState::passOn();
    GxBrepTessellator tessellator(const_cast<GxBrep*>(&brep));
    PartSets sets;
    if (!_makeSets(partGroup, sets)) return GxErrorState::passOn();

    for (int r = 0; r < brep.numRegions(); ++r) {
        const GxBrepRegion* pRegion = brep.region(r);
        if (!pRegion) return nullTopology("pRegion != NULL");
        for (int s = 0; s < pRegion->numShells(); ++s) {
            const GxBrepShell* pShell = brep.shell(pRegion->shellIndex(s));
            if (!pShell) return nullTopology("pShell != NULL");
            // k counts faces drawn, not visited, so faces skipped by the range leave no gaps in
            // the grid of squares.
            int k = 0;  // processed faces of this shell
            for (int f = 0; f < pShell->numFaces(); ++f) {
                const GxBrepFace* pFace = brep.face(pShell->faceIndex(f));
                if (!pFace) return nullTopology("pFace != NULL");
                // The global face number is the shell's first face plus the position within the
                // shell.
                if (!faceInRange(pShell->firstFace() + f)) continue;
                if (!_showFace(brep, *pFace, s, f, pShell->numFaces(), k++, tessellator, sets))
                    return GxErrorState::passOn();
            }
        }
    }

    if (sets.tessellation) {
        // Whole-body mode meshes all faces in one call after the walk; otherwise each face was
        // meshed in _showFace.
        if (m_tessParams.wholeBody()) {
            int failed = 0;
            if (tessellator.tessellate(m_tessParams, *sets.tessellation, &failed)) {
                m_failedFaces += failed;
            } else if (GxErrorState::last().code == 20) {
                return GxErrorState::passOn();
            } else {
                m_failedFaces += brep.numFaces();
            }
        }
        if (!dress(*sets.tessellation, kTessellationLook) ||
            !partGroup.addChild(sets.tessellation.get()))
            return GxErrorState::passOn();
    }

    // Attributes gathered along the part's path are put on the group, so they apply to everything
    // drawn for the part.
    GxPtrVec<GxAttribute> attributes;
    if (!m_partPaths[partIndex].collectAttributes(attributes)) return GxErrorState::passOn();
    for (GxAttribute* a : attributes)
        if (!partGroup.appendAttribute(a)) return GxErrorState::passOn();
    return 1;
}

// Lays the faces of a shell on a grid of n columns, where n = floor(sqrt(facesInShell)) and at
// least 1. Each square is diagonal / n wide, and squares are kSquarePitch apart. For 10 faces n =
// 3, so face k = 4 sits in column 1, row 1, at an offset of (1.25, -1.25) squares from the shell's
// origin.
GxMatrix4f GxLmPartVisualize::_faceTransform(int k, int facesInShell, int shellInRegion) const {
    const int n = std::max(1, static_cast<int>(std::sqrt(static_cast<double>(facesInShell))));
    const float d = m_partBox.diagonal();
    const float scale = d / static_cast<float>(n);
    // Rows grow downward from the origin, hence the minus sign.
    const GxVec3f offset(static_cast<float>(k % n) * kSquarePitch,
                         -static_cast<float>(k / n) * kSquarePitch, 0.0f);
    const GxVec3f origin =
        m_partBox.max() + GxVec3f(kShellPitch * d * static_cast<float>(shellInRegion), 0, 0);
    GxMatrix4f m;
    for (int i = 0; i < 3; ++i) {
        // Uniform scale on the diagonal; the translation is the offset in squares times the square
        // size plus the origin.
        m(i, i) = scale;
        m(3, i) = offset[i] * scale + origin[i];
    }
    return m;
}

unsigned GxLmPartVisualize::_showFace(const GxBrep& brep, const GxBrepFace& face, int shellInRegion,
                                      int, int facesInShell, int k,
                                      const GxBrepTessellator& tessellator, PartSets& sets) {
    // Per face: control mesh, unmatched trims, parameter axes, then the trims of each coedge, and
    // last the per-face tessellation.
    const GxBrepSurface* pSurf = brep.surfaceOf(face);
    if (!pSurf) return nullTopology("pSurf != NULL");
    if (sets.ctlMesh && !_addCtlMeshToPline(*sets.ctlMesh, *pSurf)) return GxErrorState::passOn();
    if (sets.unmatched && !_findUnmatchedTrims(brep, face, *pSurf, tessellator, *sets.unmatched))
        return GxErrorState::passOn();
    const GxMatrix4f faceTransform = _faceTransform(k, facesInShell, shellInRegion);
    if (sets.uv && !_addUVTrimCurvesAxesToPline(*sets.uv, faceTransform))
        return GxErrorState::passOn();

    for (int l = 0; l < face.numLoops(); ++l) {
        const GxBrepLoop* pLoop = brep.loop(face.loopIndex(l));
        if (!pLoop) return nullTopology("pLoop != NULL");
        for (int c = 0; c < pLoop->numCoedges(); ++c) {
            const GxBrepCoedge* pCoedge = brep.coedge(pLoop->coedgeIndex(c));
            if (!pCoedge) return nullTopology("pCoedge != NULL");
            const GxBrepEdge* pEdge = brep.edgeOf(*pCoedge);
            if (!pEdge) return nullTopology("pEdge != NULL");
            const GxBrepXYZCurve* pXYZCurve = brep.xyzCurveOf(*pEdge);
            if (!pXYZCurve) return nullTopology("pXYZCurve != NULL");
            const GxBrepUVCurve* uvCurve = brep.uvCurveOf(*pCoedge);
            // Called for every coedge even when no trim set exists. It still checks curve types
            // and knots, so an unsupported curve fails the run even when nothing is drawn.
            if (!_addTrimCurvesToPlines(sets.xyz.get(), sets.uv.get(), *pCoedge, pXYZCurve, uvCurve,
                                        faceTransform, *pSurf, tessellator))
                return GxErrorState::passOn();
            // Lifted curves need a parameter curve; coedges without one are skipped.
            if (sets.lifted && uvCurve &&
                !_addLiftedUVTrimCurvesToPlines(*sets.lifted, *uvCurve, *pSurf))
                return GxErrorState::passOn();
        }
    }
    if (sets.tessellation && !m_tessParams.wholeBody())
        return tessellateFace(tessellator, face, *sets.tessellation);
    return 1;
}

unsigned GxLmPartVisualize::tessellateFace(const GxBrepTessellator& tessellator,
                                           const GxBrepFace& face, GxTriStripSet& set) {
    if (tessellator.tessellateFace(face, m_tessParams, set)) return 1;
    // Code 20, an allocation failure, is passed on; any other failure is only counted.
    if (GxErrorState::last().code == 20) return GxErrorState::passOn();
    ++m_failedFaces;  // a face the mesher cannot mesh is left out of the drawing
    return 1;
}

unsigned GxLmPartVisualize::_addTrimCurvesToPlines(
    GxPolylineSet* xyzSet, GxPolylineSet* uvSet, const GxBrepCoedge& coedge,
    const GxBrepXYZCurve* xyzCurve, const GxBrepUVCurve* uvCurve, const GxMatrix4f& faceTransform,
    const GxBrepSurface& surface, const GxBrepTessellator& tessellator) {
    // Only NURBS curves are drawn. The space curve is required; the parameter curve is optional.
    if (!xyzCurve || !xyzCurve->isOfType(GxBrepNURBSXYZCurve::classTypeID()))
        return GxErrorState::fail(kClass, "_addTrimCurvesToPlines",
                                  "xyzCurve->isOfType(GxBrepNURBSXYZCurve::classTypeID())", 1);
    if (uvCurve && !uvCurve->isOfType(GxBrepNURBSUVCurve::classTypeID()))
        return GxErrorState::fail(kClass, "_addTrimCurvesToPlines",
                                  "uvCurve->isOfType(GxBrepNURBSUVCurve::classTypeID())", 1);
    const auto& xyz = static_cast<const GxBrepNURBSXYZCurve&>(*xyzCurve);
    const auto* uv = static_cast<const GxBrepNURBSUVCurve*>(uvCurve);
    if (!checkKnots(xyz.knots(), xyz.numKnots(), "pKnots[i] <= pKnots[i+1]") ||
        (uv && !checkKnots(uv->knots(), uv->numKnots(), "pKnots[i] <= pKnots[i+1]")))
        return GxErrorState::passOn();

    GxVec<GxVec3f> points;
    // The space control polygon uses the control points as they are.
    if (m_xyzCtlPgon && xyzSet) {
        if (!points.setLength(xyz.numControlPoints())) return GxErrorState::passOn();
        for (int i = 0; i < xyz.numControlPoints(); ++i) points[i] = GxVec3f(xyz.controlPoint(i));
        if (!addPolyline(*xyzSet, points)) return GxErrorState::passOn();
    }
    if (m_uvCtlPgon && uvSet && uv) {
        // The parameter control polygon maps each control point into the unit square and places it
        // with faceTransform.
        if (!points.setLength(uv->numControlPoints())) return GxErrorState::passOn();
        for (int i = 0; i < uv->numControlPoints(); ++i) {
            const GxVec2d& q = uv->controlPoint(i);
            points[i] = faceTransform.transformPoint(normalisedUV(q[0], q[1], surface));
        }
        if (!addPolyline(*uvSet, points)) return GxErrorState::passOn();
    }
    std::printf("Tessellating curve of %d XYZ points and %dUV points.\n", xyz.numControlPoints(),
                uv ? uv->numControlPoints() : 0);

    GxVec<GxVec3f> xyzPoints;
    GxVec<GxVec2f> uvPoints;
    // The coedge is tessellated into matching space and parameter polylines. An empty parameter
    // list skips the parameter drawing.
    if (!tessellator.tessellateCoedge(coedge, m_tessParams, xyzPoints, uvPoints))
        return GxErrorState::passOn();
    if (m_xyzTrim && xyzSet &&
        !_addArrowedSegmentToPline(*xyzSet, xyzPoints, coedge.isXYZReversed() != 0))
        return GxErrorState::passOn();
    if (m_uvTrim && uvSet && !uvPoints.isEmpty() &&
        !_addArrowedSegmentToPline(*uvSet, uvPoints, surface, faceTransform))
        return GxErrorState::passOn();
    return 1;
}

unsigned GxLmPartVisualize::_addArrowedSegmentToPline(GxPolylineSet& set,
                                                      const GxVec<GxVec3f>& points,
                                                      bool atStart) const {
    const int n = points.length();
    // With arrows off, or with fewer than two points, the polyline is drawn plain.
    if (n < 2 || !m_directionArrows) return addPolyline(set, points);
    float length = 0.0f;
    for (int i = 0; i + 1 < n; ++i) length += (points[i + 1] - points[i]).length();
    // The arrow head is 5% of the polyline's length: a 10-unit curve gets a head 0.5 long.
    const float L = kArrowShare * length;
    const GxVec3f& P = atStart ? points[0] : points[n - 1];
    const GxVec3f& Q = atStart ? points[1] : points[n - 2];
    // d points from the neighbour Q to the tip P, so P - a steps back along the curve.
    const GxVec3f d = P - Q;
    GxVec3f side = d.cross(GxVec3f(0, 0, 1));
    // A segment along z has no side in the xy plane: take one in the yz plane instead.
    if (side.length2() == 0.0f) side = d.cross(GxVec3f(1, 0, 0));
    const GxVec3f a = unit(d) * L;
    // The barbs spread L to each side at the start but L/2 at the end, so the two ends can be told
    // apart.
    const GxVec3f b = unit(side) * (atStart ? L : 0.5f * L);

    GxVec<GxVec3f> arrowed;
    if (!arrowed.preallocate(n + 3)) return GxErrorState::passOn();
    // At the start, the polyline goes tip, barb, barb, then through the curve from its first
    // point. At the end it runs past the last point to both barbs and returns to the tip.
    if (atStart) {
        arrowed.append(P);
        arrowed.append(P - a + b);
        arrowed.append(P - a - b);
    }
    for (const GxVec3f& p : points) arrowed.append(p);
    if (!atStart) {
        arrowed.append(P - a + b);
        arrowed.append(P - a - b);
        arrowed.append(P);
    }
    return addPolyline(set, arrowed);
}

unsigned GxLmPartVisualize::_addArrowedSegmentToPline(GxPolylineSet& set, const GxVec<GxVec2f>& uv,
                                                      const GxBrepSurface& surface,
                                                      const GxMatrix4f& faceTransform) const {
    GxVec<GxVec3f> points;
    if (!points.setLength(uv.length())) return GxErrorState::passOn();
    for (int i = 0; i < uv.length(); ++i)
        points[i] = faceTransform.transformPoint(normalisedUV(uv[i][0], uv[i][1], surface));
    // The parameter-space drawing always shows the direction.
    const int n = points.length();
    if (n < 2) return 1;
    float length = 0.0f;
    for (int i = 0; i + 1 < n; ++i) length += (points[i + 1] - points[i]).length();
    const float L = kArrowShare * length;
    const GxVec3f d = points[n - 1] - points[n - 2];
    const GxVec3f a = unit(d) * L;
    // Every point has passed through the same scale and translation with z = 0, so d lies in the
    // xy plane and crossing it with the z axis gives an in-plane side.
    const GxVec3f b = unit(d.cross(GxVec3f(0, 0, 1))) * (0.5f * L);
    const GxVec3f P = points[n - 1];
    if (!points.append(P - a + b) || !points.append(P - a - b) || !points.append(P))
        return GxErrorState::passOn();
    return addPolyline(set, points);
}

unsigned GxLmPartVisualize::_addUVTrimCurvesAxesToPline(GxPolylineSet& set,
                                                        const GxMatrix4f& faceTransform) {
    // The u axis with an arrow head, then the v axis.
    const GxVec3f uAxis[5] = {{0, 0, 0}, {1, 0, 0}, {0.9f, -0.1f, 0}, {0.9f, 0.1f, 0}, {1, 0, 0}};
    const GxVec3f vAxis[2] = {{0, 0, 0}, {0, 1, 0}};
    const struct {
        const GxVec3f* points;
        int count;
    } axes[2] = {{uAxis, 5}, {vAxis, 2}};
    GxVec<GxVec3f> points;
    for (const auto& axis : axes) {
        if (!points.setLength(axis.count)) return GxErrorState::passOn();
        for (int i = 0; i < axis.count; ++i)
            points[i] = faceTransform.transformPoint(axis.points[i]);
        if (!addPolyline(set, points)) return GxErrorState::passOn();
    }
    return 1;
}

// Draws the control net as nu polylines along v and nv polylines along u: a 4 by 3 net gives 4
// polylines of 3 points and 3 of 4 points. Only a NURBS surface is accepted.
unsigned GxLmPartVisualize::_addCtlMeshToPline(GxPolylineSet& set, const GxBrepSurface& surface) {
    if (!surface.isOfType(GxBrepNURBSSurface::classTypeID()))
        return GxErrorState::fail(kClass, "_addCtlMeshToPline",
                                  "pSurf->isOfType(GxBrepNURBSSurface::classTypeID())", 1);
    const auto& s = static_cast<const GxBrepNURBSSurface&>(surface);
    if (!checkKnots(s.uKnots(), s.numUKnots(), "pUKnots[i] <= pUKnots[i+1]") ||
        !checkKnots(s.vKnots(), s.numVKnots(), "pVKnots[i] <= pVKnots[i+1]"))
        return GxErrorState::passOn();
    const int nu = s.numUControlPoints(), nv = s.numVControlPoints();
    GxVec<GxVec3f> points;
    for (int i = 0; i < nu; ++i) {  // rows: along v
        if (!points.setLength(nv)) return GxErrorState::passOn();
        for (int j = 0; j < nv; ++j) points[j] = GxVec3f(s.controlPoint(i, j));
        if (!addPolyline(set, points)) return GxErrorState::passOn();
    }
    for (int j = 0; j < nv; ++j) {  // columns: along u
        if (!points.setLength(nu)) return GxErrorState::passOn();
        for (int i = 0; i < nu; ++i) points[i] = GxVec3f(s.controlPoint(i, j));
        if (!addPolyline(set, points)) return GxErrorState::passOn();
    }
    return 1;
}

unsigned GxLmPartVisualize::_findUnmatchedTrims(const GxBrep& brep, const GxBrepFace& face,
                                                const GxBrepSurface& surface,
                                                const GxBrepTessellator& tessellator,
                                                GxPolylineSet& set) {
    // Drawn in space only, in the unmatched set, whatever the trim flags say.
    unsigned* const flags[4] = {&m_xyzTrim, &m_uvTrim, &m_xyzCtlPgon, &m_uvCtlPgon};
    // Declared after flags, so it is destroyed first and restores all four flags on every return,
    // error returns included.
    const FlagsKept kept(flags);
    m_xyzTrim = 1;
    m_uvTrim = 0;
    m_xyzCtlPgon = 0;
    m_uvCtlPgon = 0;
    // Never used for placement here, since the parameter drawing is off and no parameter set is
    // passed.
    const GxMatrix4f identity;
    for (int l = 0; l < face.numLoops(); ++l) {
        const GxBrepLoop* pLoop = brep.loop(face.loopIndex(l));
        if (!pLoop) return nullTopology("pLoop != NULL");
        for (int c = 0; c < pLoop->numCoedges(); ++c) {
            const GxBrepCoedge* pCoedge = brep.coedge(pLoop->coedgeIndex(c));
            if (!pCoedge) return nullTopology("pCoedge != NULL");
            const GxBrepEdge* pEdge = brep.edgeOf(*pCoedge);
            if (!pEdge) return nullTopology("pEdge != NULL");
            // A collapsed edge (a pole) bounds one face by nature: it is no gap.
            if (pEdge->numCoedges() >= 2 || pEdge->isDegenerate()) continue;
            if (!_addTrimCurvesToPlines(&set, nullptr, *pCoedge, brep.xyzCurveOf(*pEdge),
                                        brep.uvCurveOf(*pCoedge), identity, surface, tessellator))
                return GxErrorState::passOn();
        }
    }
    return 1;
}

unsigned GxLmPartVisualize::_addLiftedUVTrimCurvesToPlines(GxPolylineSet& set,
                                                           const GxBrepUVCurve& uvCurve,
                                                           const GxBrepSurface& surface) {
    // Samples the parameter curve at 26 evenly spaced t and evaluates the surface there. t and the
    // parameters are clamped into their domains, so the surface is never evaluated outside them.
    double t0, t1, u0, u1, v0, v1;
    uvCurve.domain(t0, t1);
    surface.domain(u0, u1, v0, v1);
    GxVec<GxVec3f> points;
    if (!points.setLength(kLiftedSamples)) return GxErrorState::passOn();
    for (int i = 0; i < kLiftedSamples; ++i) {
        // t = t0 + (t1 - t0) * i / 25: for the domain [0, 1], i = 5 gives 0.2.
        const double t = std::clamp(t0 + (t1 - t0) * i / (kLiftedSamples - 1), std::min(t0, t1),
                                    std::max(t0, t1));
        GxVec2d uv;
        uvCurve.evaluate(t, uv);
        GxVec3d p;
        // max(u0, u1) keeps clamp's bounds ordered when a domain is reversed, which std::clamp
        // requires.
        surface.evaluate(std::clamp(uv[0], u0, std::max(u0, u1)),
                         std::clamp(uv[1], v0, std::max(v0, v1)), p);
        points[i] = GxVec3f(p);
    }
    // The arrow goes at the curve's end when arrows are on.
    return _addArrowedSegmentToPline(set, points, false);
}

// Runs the same setup as apply(), then draws one polyline per edge of each part's wireframe B-rep.
// Nothing is drawn unless space trims or space control polygons are on, though parts are still
// collected and cleared.
unsigned GxLmPartVisualize::_showWFRep(const GxNode& in, GxNode*& out) {
    out = nullptr;
    m_failedFaces = 0;
    _simpRoot.reset(new GxGroup);
    if (!_simpRoot)
        return GxErrorState::fail(kClass, "apply", "Allocation failed: _simpRoot = new GxGroup",
                                  20);
    _enforceConsistency();
    m_tessParams.setTrimSuppression(m_trimSuppress);
    unsigned ok = findLmParts(&in);
    const bool drawn = m_xyzTrim || m_xyzCtlPgon;
    for (int i = 0; ok && drawn && i < m_parts.length(); ++i) {
        LmPartNode& part = *m_parts[i];
        if (!part.ensureWFRep()) {
            ok = GxErrorState::passOn();
            break;
        }
        GxBrep* wire = part.wfRep();
        if (!wire) continue;
        m_partBox.makeEmpty();
        GxAutoPtr<GxPolylineSet> set;
        if (!wire->getBBox(m_partBox) || !makeLineSet(kWireLook, set)) {
            ok = GxErrorState::passOn();
            break;
        }
        const GxBrepTessellator tessellator(wire);
        GxVec<GxVec3f> points;
        // ok in the loop condition stops at the first bad edge.
        for (int e = 0; ok && e < wire->numEdges(); ++e) {
            const GxBrepEdge* pEdge = wire->edge(e);
            const GxBrepXYZCurve* pXYZCurve = pEdge ? wire->xyzCurveOf(*pEdge) : nullptr;
            if (!pEdge)
                ok = nullTopology("pEdge != NULL");
            else if (!pXYZCurve)
                ok = nullTopology("pXYZCurve != NULL");
            else if (!tessellator.tessellateXYZCurve(*pXYZCurve, m_tessParams, points) ||
                     !addPolyline(*set, points))
                ok = GxErrorState::passOn();
        }
        // The part's placement goes with its edges.
        GxPtrVec<GxAttribute> attributes;
        if (ok && !m_partPaths[i].collectAttributes(attributes)) ok = GxErrorState::passOn();
        for (int a = 0; ok && a < attributes.length(); ++a)
            if (!set->appendAttribute(attributes[a])) ok = GxErrorState::passOn();
        // The set joins the root only after its attributes are on it, and only when every edge
        // went through.
        if (ok && !_simpRoot->addChild(set.get())) ok = GxErrorState::passOn();
    }
    m_parts.clear();
    m_partPaths.clear();
    if (!ok) {
        _simpRoot.reset();
        return GxErrorState::passOn();
    }
    out = _simpRoot.release();
    return 1;
}
