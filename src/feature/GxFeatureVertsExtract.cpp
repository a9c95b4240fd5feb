/*
 * Collects points from the B-rep edges of the parts under a node into one point set. apply() owns
 * the set and hands it to the GxFeatureExtractor walk through extract(), which calls back
 * extractFromGxBrep, extractFromRQBrep or extractFromAngle for each node; all of them append to
 * that same set through appendPoint. apply() starts a run before the walk and checks it
 * afterwards, so a callback that fails through _failRun leaves `out` null even though the walk
 * itself went on.
 */
#include "feature/GxFeatureVertsExtract.h"

#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxErrorState.h"

namespace {
const char* const kClass = "GxFeatureVertsExtract";
}  // namespace

unsigned GxFeatureVertsExtract::apply(const GxNode& in, GxNode*& out) {
    // Cleared first, so every early error return leaves the caller with null.
    out = nullptr;
    auto* pPoint =
        new GxPointSet(GxVertexShape::NoBind, GxVertexShape::NoBind, GxVertexShape::NoBind);
    if (!pPoint)
        return GxErrorState::fail(
            kClass, "apply",
            "Allocation failed: pPoint = new GxPointSet(GxVertexShape::NoBind, "
            "GxVertexShape::NoBind, GxVertexShape::NoBind)",
            20);
    // The auto pointer owns the set until the release below, so every failing return frees it.
    GxAutoPtr<GxPointSet> set(pPoint);
    set->setPointSize(1.0f);
    _beginRun();
    // The identity matrix places points in the input node's own frame; each part's matrix is
    // composed with it on the way down.
    const unsigned ok = extract(in, GxMatrix4f(), *set);
    // The run's failure flag is checked before `ok`, so an error recorded in any callback wins
    // over a partial result.
    if (_runFailed()) return GxErrorState::passOn();
    // Meshes give no points: without a B-rep to read, the (empty) set comes back with false.
    if (!ok)
        GxErrorState::throwStdError(
            kClass, "apply",
            "no B-rep under the input node (or use B-rep cleared): meshes give no points", 1);
    // Also reached when `ok` is 0: the caller then gets the empty set with false, not null.
    out = set.release();
    return ok;
}

unsigned GxFeatureVertsExtract::extractFromGxBrep(LmPartNode& part, const GxMatrix4f& toResult,
                                                  GxVertexShape& set) {
    // A successful load that leaves `brep` null means the part has no B-rep, and the mesh path is
    // used; for this class that adds nothing.
    GxBrep* brep = nullptr;
    if (!loadBrep(part, brep)) return _brepFailed(part, toResult, set);
    if (!brep) return extractFromAngle(part, toResult, set);
    // The part's local matrix is composed with the accumulated one, so points land in the result's
    // frame.
    const GxMatrix4f partToResult = part.localMatrix() * toResult;
    // `ok` is what forEachLoop returns; the lambda returns 0 only when appending a point fails.
    const unsigned ok = forEachLoop(*brep, [&](const GxBrepLoop& loop) {
        for (int k = 0; k < loop.numCoedges(); ++k) {
            const GxBrepCoedge* coedge = brep->coedge(loop.coedgeIndex(k));
            const GxBrepEdge* edge = coedge ? brep->edgeOf(*coedge) : nullptr;
            const GxBrepXYZCurve* curve = edge ? brep->xyzCurve(edge->xyzCurveIndex()) : nullptr;
            // A coedge whose edge or space curve cannot be found is skipped, so a partly broken
            // B-rep still gives its other points.
            if (!curve) continue;
            GxVec3d p;
            curve->evaluate(0.0, p);
            if (!appendPoint(placePoint(partToResult, GxVec3f(p)), set)) return 0u;
        }
        return 1u;
    });
    // Unloaded whether or not the loop walk succeeded, before the result is decided.
    part.unloadBrep();
    return ok ? 1 : _failRun();
}

unsigned GxFeatureVertsExtract::extractFromRQBrep(LmPartNode& part, const GxMatrix4f& toResult,
                                                  GxVertexShape& set) {
    double metresPerUnit = 0.0;
    GxRQBrep* view = nullptr;
    RqBrepTessParams params;
    GxAutoPtrVec<GxPolylineSet> edgeSets;
    if (!loadRQBrep(part, view, metresPerUnit)) return _brepFailed(part, toResult, set);
    if (!view) return extractFromAngle(part, toResult, set);
    // A failure to build the tessellation parameters or the edge shapes is treated like a failed
    // load.
    if (!rqTessellationParameters(part, metresPerUnit, params) ||
        !view->getGxEdgeShape(params, edgeSets))
        return _brepFailed(part, toResult, set);
    // A view with no edge shapes falls back to the mesh path, which gives nothing here.
    if (edgeSets.length() == 0) return extractFromAngle(part, toResult, set);
    return scaleTriStripSet(edgeSets, set, metresPerUnit, part.localMatrix() * toResult);
}

unsigned GxFeatureVertsExtract::extractFromAngle(const GxNode&, const GxMatrix4f&, GxVertexShape&) {
    return 0;
}

unsigned GxFeatureVertsExtract::scaleTriStripSet(const GxAutoPtrVec<GxPolylineSet>& edgeSets,
                                                 GxVertexShape& set, double metresPerUnit,
                                                 const GxMatrix4f& toResult) {
    // Converts metres back to part units; for a part in millimetres (metresPerUnit 0.001) shrink
    // is 1000, so 0.025 becomes 25.
    const float shrink = static_cast<float>(1.0 / metresPerUnit);
    for (int i = 0; i < edgeSets.length(); ++i) {
        const GxPolylineSet& edge = *edgeSets[i];
        const int numEdges = edge.numPrimitives();
        if (numEdges == 0) {
            GxErrorState::throwStdError(kClass, "scaleTriStripSet", "numEdges > 0", 5);
            return _failRun();
        }
        // Takes the start vertex of the last primitive; with three segments that is the vertex at
        // primitiveStart(2).
        const GxVec3f& first = edge.vertexList()[edge.primitiveStart(numEdges - 1)];
        if (!appendPoint(placePoint(toResult, first * shrink), set)) return _failRun();
    }
    return 1;
}

unsigned GxFeatureVertsExtract::appendPoint(const GxVec3f& p, GxVertexShape& set) {
    // Only positions are passed; the normal, colour and texture iterators stay empty, matching a
    // set built with NoBind throughout.
    return set.addPrimitive(GxStrideIter(p.v, 1), GxStrideIter(), GxStrideIter(), GxStrideIter());
}
