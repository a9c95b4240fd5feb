/*
 * Loads the shapes below a node into one decimator, reduces them toward a complexity target and
 * rebuilds a group of re-stripped shapes from the result. apply() reloads through _loadShapes only
 * when the cached node, the target or a setting says so, then runs the pre-decimation callbacks,
 * decimates, and hands either the working decimator or a normal-recomputing copy to _unloadShapes,
 * which ends in _stamp. The five per-shape lists (shapes, paths, simplifiable flags, binding
 * masks, transforms) share one index and must keep equal lengths. _unloadShapes pairs part i with
 * shape i because _loadShapes imported the parts in the same shape order.
 */
#include "decimate/GxDecimationSimplifier.h"

#include <cstdio>
#include <memory>
#include <string>

#include "strip/GxTriStripper.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxGroup.h"
#include "toolkit/GxStringPropAtom.h"
#include "toolkit/GxXform.h"

namespace {
// Class name used in every error report from this file.
const char* const kClass = "GxDecimatorSimplifier";

constexpr int kInitialListRoom = 16;
// Leaf size handed to the triangle set's collocate step when shapes are welded on load.
constexpr int kCollocateLeafSize = 8;

// Attribute-kind mask of a shape: 1 normals, 2 texture coordinates, 4 colours.
int bindingMask(unsigned normals, unsigned texCoords, unsigned colors) {
    // Example: normals and colours bound, texture coordinates not, gives 1 | 4 = 5.
    return (normals ? 1 : 0) | (texCoords ? 2 : 0) | (colors ? 4 : 0);
}

}  // namespace

// Room for four callbacks and sixteen shapes, so small scenes do not regrow these lists.
GxDecimationSimplifier::GxDecimationSimplifier() {
    _preDecimationCBList.preallocate(4);
    _preDecimationCBDataList.preallocate(4);
    _shapeList.preallocate(kInitialListRoom);
    _pathList.preallocate(kInitialListRoom);
    _simplifiable.preallocate(kInitialListRoom);
    _bindings.preallocate(kInitialListRoom);
    _transforms.preallocate(kInitialListRoom);
}

// The shape list is copy-constructed; the other list members are filled through copyFrom in the
// body.
GxDecimationSimplifier::GxDecimationSimplifier(const GxDecimationSimplifier& o)
    : GxTypeDef(o),
      _decimator(o._decimator),
      _normalDecimator(o._normalDecimator),
      _fComplexityTarget(o._fComplexityTarget),
      _triStripperAlgorithm(o._triStripperAlgorithm),
      _cachedRoot(o._cachedRoot),
      _lastTarget(o._lastTarget),
      _shapeList(o._shapeList),
      _gouraudCreaseAngle(o._gouraudCreaseAngle) {
    _preDecimationCBList.copyFrom(o._preDecimationCBList);
    _preDecimationCBDataList.copyFrom(o._preDecimationCBDataList);
    _pathList.copyFrom(o._pathList);
    _simplifiable.copyFrom(o._simplifiable);
    _bindings.copyFrom(o._bindings);
    _transforms.copyFrom(o._transforms);
}

unsigned GxDecimationSimplifier::attrTypes(GxPtrVec<const GxType>& types) const {
    // An empty vector is grown to one entry; a longer one keeps its entries past index 0.
    if (types.length() < 1 && !types.setLength(1)) return GxErrorState::passOn();
    types[0] = &GxXform::classTypeID();
    return 1;
}

// ---------------------------------------------------------------------------------------
// Settings

template <class T, class Getter, class Setter>
unsigned GxDecimationSimplifier::_changeSetting(T value, Getter get, Setter set) {
    // An unchanged value returns at once, so repeating a setting keeps the loaded mesh and the
    // progressive state.
    if ((_decimator.*get)() == value) return 1;
    // The node is forgotten before the setter runs, so even a failed set forces a reload on the
    // next apply.
    _forgetLoadedNode();
    if (!(_decimator.*set)(value)) return GxErrorState::passOn();
    return 1;
}

unsigned GxDecimationSimplifier::setComplexityTarget(float target) {
    // Written as a negated comparison so that NaN fails too and is rejected.
    if (!(target >= 0.0f))
        return GxErrorState::fail(kClass, "setComplexityTarget", "target >= 0.0", 1);
    if (!(target <= 1.0f))
        return GxErrorState::fail(kClass, "setComplexityTarget", "target <= 1.0", 1);
    // The loaded node is not forgotten here: apply itself reloads when the new target is above the
    // last one.
    _fComplexityTarget = target;
    return 1;
}

unsigned GxDecimationSimplifier::setTriStripperAlgorithm(int algorithm) {
    if (algorithm < 0)
        return GxErrorState::fail(kClass, "setTriStripperAlgorithm", "algorithm >= 0", 1);
    _triStripperAlgorithm = algorithm;
    return 1;
}

unsigned GxDecimationSimplifier::setSelfIntersectCheck(unsigned on) {
    return _changeSetting(on, &GxDecimator::selfIntersectCheck,
                          &GxDecimator::setSelfIntersectCheck);
}
unsigned GxDecimationSimplifier::setBorderPinch(unsigned on) {
    return _changeSetting(on, &GxDecimator::borderPinch, &GxDecimator::setBorderPinch);
}
unsigned GxDecimationSimplifier::setEdgeLengthWeight(float w) {
    return _changeSetting(w, &GxDecimator::edgeLengthWeight, &GxDecimator::setEdgeLengthWeight);
}
unsigned GxDecimationSimplifier::setFeatureEdgeWeight(float w) {
    return _changeSetting(w, &GxDecimator::featureEdgeWeight, &GxDecimator::setFeatureEdgeWeight);
}
unsigned GxDecimationSimplifier::setPlanarityWeight(float w) {
    return _changeSetting(w, &GxDecimator::planarityWeight, &GxDecimator::setPlanarityWeight);
}
unsigned GxDecimationSimplifier::setCreaseAngle(float degrees) {
    return _changeSetting(degrees, &GxDecimator::creaseAngle, &GxDecimator::setCreaseAngle);
}
unsigned GxDecimationSimplifier::setMaxStraightAngle(float degrees) {
    return _changeSetting(degrees, &GxDecimator::maxStraightAngle,
                          &GxDecimator::setMaxStraightAngle);
}
unsigned GxDecimationSimplifier::setMinTriangleAngle(float degrees) {
    return _changeSetting(degrees, &GxDecimator::minTriangleAngle,
                          &GxDecimator::setMinTriangleAngle);
}
unsigned GxDecimationSimplifier::setEdgeValueLimit(float limit) {
    return _changeSetting(limit, &GxDecimator::edgeValueLimit, &GxDecimator::setEdgeValueLimit);
}
unsigned GxDecimationSimplifier::setEdgeLengthLimit(float limit) {
    return _changeSetting(limit, &GxDecimator::edgeLengthLimit, &GxDecimator::setEdgeLengthLimit);
}
unsigned GxDecimationSimplifier::setBorderLock(unsigned on) {
    // Normalised to 0 or 1 first, so passing 5 when the lock is already on compares equal and does
    // not reload.
    return _changeSetting(on ? 1u : 0u, &GxDecimator::borderLock, &GxDecimator::setBorderLock);
}
unsigned GxDecimationSimplifier::setQuadricWeight(float w) {
    return _changeSetting(w, &GxDecimator::quadricWeight, &GxDecimator::setQuadricWeight);
}
unsigned GxDecimationSimplifier::setMaxError(float e) {
    // Every negative bound becomes -1, so -0.5 and -3 are the same setting; _stamp prints the
    // bound only when it is 0 or more.
    return _changeSetting(e < 0.0f ? -1.0f : e, &GxDecimator::maxError, &GxDecimator::setMaxError);
}

unsigned GxDecimationSimplifier::setGouraudCreaseAngle(float degrees) {
    // No reload is needed: this angle is used only on the copy made after decimation, never on the
    // working mesh.
    _gouraudCreaseAngle = degrees;
    return 1;
}

unsigned GxDecimationSimplifier::reset() {
    // Forgetting the node makes the next apply reload, since the decimator's mesh is cleared.
    _forgetLoadedNode();
    _decimator.reset();
    return 1;
}

// ---------------------------------------------------------------------------------------
// Pre-decimation callbacks

unsigned GxDecimationSimplifier::appendPreDecimationCB(PreDecimationCB cb, void* data) {
    if (!cb) return GxErrorState::fail(kClass, "appendPreDecimationCB", "cb != NULL", 1);
    if (!_preDecimationCBList.append(cb)) return GxErrorState::passOn();
    // The two lists are parallel; if the data cannot be appended the callback is taken off again
    // so their lengths stay equal.
    if (!_preDecimationCBDataList.append(data)) {
        _preDecimationCBList.removeLast();
        return GxErrorState::passOn();
    }
    return 1;
}

unsigned GxDecimationSimplifier::getPreDecimationCB(int index, PreDecimationCB& cb,
                                                    void*& data) const {
    if (index < 0 || index >= _preDecimationCBList.length())
        return GxErrorState::fail(kClass, "preDecimationCB",
                                  "(index>=0) && (index<_preDecimationCBList.length())", 1);
    cb = _preDecimationCBList[index];
    data = _preDecimationCBDataList[index];
    return 1;
}

unsigned GxDecimationSimplifier::removePreDecimationCB(int index) {
    if (index < 0 || index >= _preDecimationCBList.length())
        return GxErrorState::fail(kClass, "removePreDecimationCB",
                                  "(index>=0) && (index<_preDecimationCBList.length())", 1);
    // Both lists drop the same index, so callbacks after it shift down by one with their data.
    _preDecimationCBList.remove(index);
    _preDecimationCBDataList.remove(index);
    return 1;
}

unsigned GxDecimationSimplifier::removeAllPreDecimationCBs() {
    _preDecimationCBList.clear();
    _preDecimationCBDataList.clear();
    return 1;
}

unsigned GxDecimationSimplifier::_checkPreDecimationCBs(unsigned& doDecimate) {
    if (_preDecimationCBList.length() != _preDecimationCBDataList.length())
        return GxErrorState::fail(
            kClass, "_checkPreDecimationCBs",
            "_preDecimationCBList.length() == _preDecimationCBDataList.length()", 5);
    doDecimate = 1;
    // The loop stops at the first callback that sets doDecimate to 0; later callbacks do not run.
    for (int i = 0; i < _preDecimationCBList.length() && doDecimate; ++i) {
        if (!_preDecimationCBList[i](_preDecimationCBDataList[i], *this, doDecimate))
            return GxErrorState::passOn();
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
// apply

unsigned GxDecimationSimplifier::apply(const GxNode& in, GxNode*& out) {
    out = nullptr;
    // Example: a first call with target 0.5 loads; a second on the same node with 0.3 keeps the
    // mesh and collapses further; a third with 0.4 is above 0.3 and reloads.
    if (_cachedRoot.get() != &in || _fComplexityTarget > _lastTarget) {
        if (!_loadShapes(&in, _shapeList, _pathList, _simplifiable, _bindings, _transforms)) {
            _forgetLoadedNode();
            return GxErrorState::passOn();
        }
        _cachedRoot.reset(const_cast<GxNode*>(&in));
    }

    const int n = _shapeList.length();
    if (n != _pathList.length())
        return GxErrorState::fail(kClass, "apply", "_shapeList.length() == _pathList.length()", 5);
    if (n != _simplifiable.length())
        return GxErrorState::fail(kClass, "apply", "_shapeList.length() == _simplifiable.length()",
                                  5);
    if (n != _transforms.length())
        return GxErrorState::fail(kClass, "apply", "_shapeList.length() == _transforms.length()",
                                  5);
    if (n != _bindings.length())
        return GxErrorState::fail(kClass, "apply", "_shapeList.length() == _bindings.length()", 5);
    // No shapes found: success with out still null.
    if (n == 0) return 1;

    unsigned doDecimate = 1;
    // A failing callback may have changed settings midway, so the kept mesh is dropped.
    if (!_checkPreDecimationCBs(doDecimate)) {
        _forgetLoadedNode();
        return GxErrorState::passOn();
    }
    // A veto succeeds with out null and leaves _lastTarget as it was.
    if (!doDecimate) return 1;

    float achieved = 0.0f;
    if (!_decimator.decimate(_fComplexityTarget, achieved)) {
        // A _lastTarget of 0 makes any later target above 0 reload.
        _lastTarget = 0.0f;
        return GxErrorState::passOn();
    }
    _lastTarget = _fComplexityTarget;

    GxDecimator* exporter = &_decimator;
    unsigned normals = 0, texCoords = 0, colors = 0;
    _decimator.bindings(normals, texCoords, colors);
    if (normals) {
        // Normals are recomputed on a copy so the working mesh stays as decimated for the next,
        // coarser call.
        _normalDecimator = _decimator;
        // A part-count mismatch shows the copy did not take the whole mesh.
        if (_normalDecimator.numParts() != _decimator.numParts() ||
            !_normalDecimator.setCreaseAngle(_gouraudCreaseAngle) ||
            !_normalDecimator.setFlatNormals() || !_normalDecimator.setGouraudNormals())
            return GxErrorState::passOn();
        exporter = &_normalDecimator;
    }

    auto* pSimpRoot = new GxGroup;
    if (!pSimpRoot)
        return GxErrorState::fail(kClass, "_unloadShapes",
                                  "Allocation failed: pSimpRoot = new GxGroup", 20);
    // The auto pointer frees the group on every failure path below; release() hands it to the
    // caller only on success.
    GxAutoPtr<GxGroup> group(pSimpRoot);
    if (!_unloadShapes(*group, *exporter, _shapeList, _pathList, _simplifiable, _bindings,
                       _transforms)) {
        // An export sequence may have stopped half way: reload next time.
        _forgetLoadedNode();
        _lastTarget = 0.0f;
        return GxErrorState::passOn();
    }
    out = group.release();
    return 1;
}

// ---------------------------------------------------------------------------------------
// Loading

unsigned GxDecimationSimplifier::_loadShapes(const GxNode* root, GxAutoPtrVec<GxShape>& shapes,
                                             GxVec<GxPath>& paths, GxIVec<unsigned>& simplifiable,
                                             GxIVec<int>& bindings, GxVec<GxMatrix4f>& transforms) {
    if (!root) return GxErrorState::fail(kClass, "_loadShapes", "pRoot != NULL", 1);
    // All five lists are emptied first, so a failure below leaves them short or unequal and apply
    // forgets the node.
    shapes.clear();
    paths.clear();
    simplifiable.clear();
    bindings.clear();
    transforms.clear();
    // findShapes fills shapes and paths together, one path per shape.
    if (!findShapes(root, shapes, paths)) return GxErrorState::passOn();
    const int n = shapes.length();
    if (n != paths.length())
        return GxErrorState::fail(kClass, "_loadShapes", "shapeList.length() == pathList.length()",
                                  5);

    auto* ts = new GxTriSet;
    if (!ts)
        return GxErrorState::fail(kClass, "_loadShapes", "Allocation failed: ts = new GxTriSet",
                                  20);
    GxAutoPtr<GxTriSet> scratch(ts);

    // One triangle iterator per shape (null for shapes without triangles).
    std::vector<std::unique_ptr<GxTriIter>> iterators(static_cast<std::size_t>(n));
    // The three per-shape lists are sized to n up front and filled by index in the loop.
    if (!simplifiable.setLength(n) || !bindings.setLength(n) || !transforms.setLength(n))
        return GxErrorState::passOn();
    int unionMask = 0;
    for (int i = 0; i < n; ++i) {
        GxShape* shape = shapes[i];
        iterators[i].reset(shape->triIter());
        // A shape that reports triangles but yields no iterator is taken as a failed allocation.
        if (!iterators[i] && shape->numTriangles() > 0) {
            // The shape has triangles but no iterator came back: allocation failed.
            return GxErrorState::passOn();
        }
        // The shape callback is asked only for shapes without their own iterator.
        if (!iterators[i] && shapeCB()) {
            GxTriIter* iter = nullptr;
            GxNode* replacement = nullptr;
            if (!shapeCB()(this, shape, shapeCBData(), iter, replacement)) {
                delete iter;
                if (replacement) replacement->_unref();
                return GxErrorState::passOn();
            }
            // The iterator, if any, is owned from here; a null one leaves the shape
            // unsimplifiable.
            iterators[i].reset(iter);
            // The callback hands its node over with one reference.
            GxAutoPtr<GxNode> node = GxAutoPtr<GxNode>::adopt(replacement);
            // A replacement that is not a shape is released at the end of the block and the
            // original shape stays in the list.
            if (node && node->isOfType(GxShape::classTypeID()))
                shapes.set(i, static_cast<GxShape*>(node.get()));
        }
        // A shape counts as simplifiable exactly when it has an iterator, from the shape or from
        // the callback.
        simplifiable[i] = iterators[i] ? 1u : 0u;
        bindings[i] = 0;
        if (iterators[i]) {
            unsigned nb = 0, tb = 0, cb = 0;
            iterators[i]->bindings(nb, tb, cb);
            bindings[i] = bindingMask(nb, tb, cb);
            // The union collects every attribute kind bound by any shape, e.g. masks 1 and 4 give
            // 5.
            unionMask |= bindings[i];
        }
    }

    _decimator.clear();
    // The decimator carries the union, so every part holds every kind; _unloadShapes narrows each
    // part back to its shape's own mask.
    if (!_decimator.setBindings(unionMask & 1, unionMask & 2, unionMask & 4))
        return GxErrorState::passOn();
    for (int i = 0; i < n; ++i) {
        if (!simplifiable[i]) continue;
        // The first loop set the flag only for shapes with an iterator, so this check fails only
        // if the lists were disturbed.
        if (!iterators[i])
            return GxErrorState::fail(kClass, "_loadShapes", "triIter[ii] != NULL", 5);
        GxTriIter& iter = *iterators[i];
        unsigned nb = 0, tb = 0, cb = 0;
        iter.bindings(nb, tb, cb);
        ts->clear();
        // The iterator is rewound so the import reads the shape's triangles from the start.
        iter.reset();
        if (!ts->setBindings(nb, tb, cb) || !ts->import(iter)) return GxErrorState::passOn();
        GxBox3f box;
        box.makeEmpty();
        for (const GxVec3f& p : ts->vertexList()) box.extendBy(p);
        float eps = 0.0f;
        // The weld tolerance comes from the shape's own box before any transform, so it scales
        // with the shape in its local frame.
        GxBox3f::calculateEpsilon(box, eps);
        // The transform accumulated along the shape's path maps it into the frame of the root
        // node.
        paths[i].accumulateTransforms(transforms[i]);
        // Welding comes before the transform; an identity transform is skipped; each import adds
        // the next part in shape order.
        if (!ts->collocate(2.0f * eps, kCollocateLeafSize) ||
            (!transforms[i].isIdentity() && !ts->transform(transforms[i])) ||
            !_decimator.import(ts))
            return GxErrorState::passOn();
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
// Unloading

unsigned GxDecimationSimplifier::_unloadShapes(GxGroup& group, GxDecimator& decimator,
                                               GxAutoPtrVec<GxShape>& shapes, GxVec<GxPath>& paths,
                                               GxIVec<unsigned>& simplifiable,
                                               GxIVec<int>& bindings,
                                               GxVec<GxMatrix4f>& transforms) {
    // The path list is not length-checked here; apply checked it before calling.
    const int n = shapes.length();
    if (n != simplifiable.length())
        return GxErrorState::fail(kClass, "_unloadShapes",
                                  "shapeList.length() == simplifiable.length()", 1);
    if (n != bindings.length())
        return GxErrorState::fail(kClass, "_unloadShapes",
                                  "shapeList.length() == bindings.length()", 1);
    if (n != transforms.length())
        return GxErrorState::fail(kClass, "_unloadShapes",
                                  "shapeList.length() == transforms.length()", 1);

    auto* ts = new GxTriSet;
    if (!ts)
        return GxErrorState::fail(kClass, "_unloadShapes", "Allocation failed: ts = new GxTriSet",
                                  20);
    GxAutoPtr<GxTriSet> scratch(ts);
    auto* pTriStripper = new GxTriStripper;
    if (!pTriStripper)
        return GxErrorState::fail(kClass, "_unloadShapes",
                                  "Allocation failed: pTriStripper = new GxTriStripper", 20);
    GxAutoPtr<GxTriStripper> stripper(pTriStripper);
    // The algorithm number was only checked to be non-negative when it was set.
    stripper->setAlgorithm(_triStripperAlgorithm);

    GxPtrVec<GxAttribute> attributes;
    for (int i = 0; i < n; ++i) {
        GxAutoPtr<GxNode> result;
        if (!simplifiable[i]) {
            // Unsimplifiable shapes go into the group as they are, without export or stripping.
            result.reset(shapes[i]);  // shared, not copied
        } else {
            ts->clear();
            // One export per simplifiable shape, in the same order as the imports, so this part
            // belongs to shape i.
            if (!decimator.doexport(*ts)) return GxErrorState::passOn();
            // A part with no indices left is skipped and its shape gets no child in the group.
            if (ts->indexList().length() == 0) continue;  // the part decimated away
            const int mask = bindings[i];
            // Drops the union's extra kinds, keeping only those shape i had when loaded.
            if (!ts->setBindings(mask & 1, mask & 2, mask & 4)) return GxErrorState::passOn();
            if (!transforms[i].isIdentity()) {
                GxMatrix4f inverse;
                // A transform that cannot be inverted fails the whole unload, since the part could
                // not be moved back into the shape's frame.
                if (!transforms[i].invert(inverse))
                    return GxErrorState::fail(kClass, "_unloadShapes", "!bSingular", 5);
                if (!ts->transform(inverse)) return GxErrorState::passOn();
            }
            GxShape* strips = nullptr;
            if (!stripper->apply(*ts, strips)) return GxErrorState::passOn();
            result = GxAutoPtr<GxNode>::adopt(strips);
            // A stripper that succeeds but returns no shape adds nothing for this part.
            if (!result) continue;
            if (!paths[i].collectAttributes(attributes)) return GxErrorState::passOn();
            for (GxAttribute* a : attributes)
                if (!result->appendAttribute(a)) return GxErrorState::passOn();
        }
        // Children are added in shape order, skipped parts leaving no gap.
        if (!group.addChild(result.get())) return GxErrorState::passOn();
    }
    // The stamp reads settings from the decimator that exported, i.e. the normal copy when normals
    // were bound.
    return _stamp(group, decimator);
}

unsigned GxDecimationSimplifier::_stamp(GxGroup& group, const GxDecimator& exported) {
    auto* sName = new GxStringPropAtom("GxDecimationSimplifier");
    if (!sName)
        return GxErrorState::fail(
            kClass, "_unloadShapes",
            "Allocation failed: sName = new GxStringPropValue( \"GxDecimationSimplifier\")", 20);
    if (!group.addProp(gxPropSimpName, sName)) return GxErrorState::passOn();
    // Reused below for the optional fields once the fixed list is appended.
    char numbers[512];
    std::snprintf(numbers, sizeof numbers, "%s%f%s%f%s%f%s%f%s%f%s%f%s%f%s%f",
                  ":complexity target=", double(_fComplexityTarget),
                  ":crease angle=", double(exported.creaseAngle()),
                  ":edge length weight=", double(exported.edgeLengthWeight()),
                  ":feature edge weight=", double(exported.featureEdgeWeight()),
                  ":LOD selection ratio=", double(LODSelectionRatio()),
                  ":max straight angle=", double(exported.maxStraightAngle()),
                  ":min triangle angle=", double(exported.minTriangleAngle()),
                  ":planarity weight=", double(exported.planarityWeight()));
    // With the normal copy, the crease angle printed above is the gouraud crease angle set on it
    // in apply.
    std::string parms = exported.borderPinch() ? "border pinch=t" : "border pinch=f";
    parms += numbers;
    parms += exported.selfIntersectCheck() ? ":self-intersect check=t" : ":self-intersect check=f";
    // Settings beyond the classic ones, only when set, so that the classic strings stay as they were.
    if (exported.quadricWeight() != 0.0f) {
        // %f prints six decimals, e.g. a weight of 0.25 appears as ":quadric weight=0.250000".
        std::snprintf(numbers, sizeof numbers, ":quadric weight=%f",
                      double(exported.quadricWeight()));
        parms += numbers;
    }
    // Bounds that were negative were stored as -1 and are left out; %g keeps e.g. 0.001 short.
    if (exported.maxError() >= 0.0f) {
        std::snprintf(numbers, sizeof numbers, ":max error=%g", double(exported.maxError()));
        parms += numbers;
    }
    // The lock appears only when on; absence means off.
    if (exported.borderLock()) parms += ":border lock=t";
    auto* simpParms = new GxStringPropAtom(parms);
    if (!simpParms)
        return GxErrorState::fail(kClass, "_unloadShapes",
                                  "Allocation failed: simpParms = new GxStringPropValue( parms )",
                                  20);
    if (!group.addProp(gxPropSimpParams, simpParms)) return GxErrorState::passOn();
    return 1;
}
