/*
 * Gathers the triangulated shapes under a node, decimates them together as parts of one
 * GxVtkDecimatePro mesh and rebuilds a group of triangle-strip sets from the parts. _loadShapes
 * fills five parallel lists (shapes, paths, simplifiable flags, binding masks, transforms),
 * indexed alike, and imports each simplifiable shape as one mesh part. apply runs the
 * pre-decimation callbacks, decimates, computes normals and calls _unloadShapes, which reads the
 * parts back in the same order. The loaded mesh and the cached root persist between apply calls,
 * so a lower target on the same node continues from the current state. Changing any mesh setting
 * through the setters drops the cache and forces a reload.
 */
#include "decimatepro/GxVtkDecimateProSimplifier.h"

#include <memory>
#include <new>
#include <vector>

#include "toolkit/GxErrorState.h"
#include "toolkit/GxGroup.h"
#include "toolkit/GxStringPropAtom.h"
#include "toolkit/GxTriStripSet.h"
#include "toolkit/GxXform.h"

namespace {
const char* const kClass = "GxVtkDecimateProSimplifier";

// Leaf size handed to GxTriSet::collocate when each shape is welded in _loadShapes.
constexpr int kCollocateLeafSize = 8;

// Attribute-kind mask of a shape: 1 normals, 2 texture coordinates, 4 colours.
int bindingMask(unsigned normals, unsigned texCoords, unsigned colors) {
    // Normals and colours give 1 | 4 = 5. _loadShapes ORs these masks into one mesh-wide mask, and
    // _unloadShapes cuts each part back to its own mask.
    return (normals ? 1 : 0) | (texCoords ? 2 : 0) | (colors ? 4 : 0);
}

}  // namespace

// Room for four entries in each of the two callback lists, which must stay the same length and
// aligned by index.
GxVtkDecimateProSimplifier::GxVtkDecimateProSimplifier() {
    _preDecimationCBList.preallocate(4);
    _preDecimationCBDataList.preallocate(4);
}

// Delegates to the default constructor first, so the copy starts with no callbacks and default
// mesh settings before the assignment copies the loaded state.
GxVtkDecimateProSimplifier::GxVtkDecimateProSimplifier(const GxVtkDecimateProSimplifier& o)
    : GxVtkDecimateProSimplifier() {
    *this = o;
}

GxVtkDecimateProSimplifier& GxVtkDecimateProSimplifier::operator=(
    const GxVtkDecimateProSimplifier& o) {
    if (this == &o) return *this;
    // On bad_alloc, some members may already come from o while others keep old values. The catch
    // therefore drops the cached root so the next apply reloads rather than trusting a mixed
    // state.
    try {
        _fComplexityTarget = o._fComplexityTarget;
        // Copies the mesh contents only; this object's own mesh settings stay as they were.
        _mesh = o._mesh;
        _cachedRoot = o._cachedRoot;
        _lastTarget = o._lastTarget;
        _shapeList = o._shapeList;
        _pathList = o._pathList;
        _simplifiable = o._simplifiable;
        _bindings = o._bindings;
        _transforms = o._transforms;
    } catch (const std::bad_alloc&) {
        // Whatever was copied is not a consistent load: forget it.
        _forgetLoadedNode();
        GxErrorState::fail(kClass, "operator=", "Allocation failed: load lists", 20);
    }
    return *this;
}

unsigned GxVtkDecimateProSimplifier::attrTypes(GxPtrVec<const GxType>& types) const {
    types.clear();
    // Fails if the append fails; otherwise the list holds only the transform type, so transforms
    // along the paths are folded into the geometry.
    if (!types.append(&GxXform::classTypeID())) return GxErrorState::passOn();
    return 1;
}

// ---------------------------------------------------------------------------------------
// Settings

template <class T, class Getter, class Setter>
unsigned GxVtkDecimateProSimplifier::_changeSetting(T value, Getter get, Setter set) {
    // Exact comparison. An equal value returns without touching the cache, so setting the same
    // value again does not force a reload.
    if ((_mesh.*get)() == value) return 1;
    // The loaded mesh may already be decimated under the old value. Dropping the cached root makes
    // the next apply reload from the source shapes.
    _forgetLoadedNode();
    (_mesh.*set)(value);
    return 1;
}

unsigned GxVtkDecimateProSimplifier::setComplexityTarget(float target) {
    // Written as !(>=) so that NaN fails this test and is rejected too.
    if (!(target >= 0.0f))
        return GxErrorState::fail(kClass, "setComplexityTarget", "target >= 0.0", 1);
    if (!(target <= 1.0f))
        return GxErrorState::fail(kClass, "setComplexityTarget", "target <= 1.0", 1);
    _fComplexityTarget = target;
    return 1;
}

unsigned GxVtkDecimateProSimplifier::setTriStripperAlgorithm(int algorithm) {
    if (algorithm < 0)
        return GxErrorState::fail(kClass, "setTriStripperAlgorithm", "algorithm >= 0", 1);
    _triStripperAlgorithm = algorithm;
    return 1;
}

// Each mesh setter goes through _changeSetting, so only a real change clears the cache.
unsigned GxVtkDecimateProSimplifier::setFeatureAngle(float degrees) {
    return _changeSetting(degrees, &GxVtkDecimatePro::featureAngle,
                          &GxVtkDecimatePro::setFeatureAngle);
}
unsigned GxVtkDecimateProSimplifier::setPreserveTopology(unsigned on) {
    return _changeSetting(on, &GxVtkDecimatePro::preserveTopology,
                          &GxVtkDecimatePro::setPreserveTopology);
}
unsigned GxVtkDecimateProSimplifier::setSplitting(unsigned on) {
    return _changeSetting(on, &GxVtkDecimatePro::splitting, &GxVtkDecimatePro::setSplitting);
}
unsigned GxVtkDecimateProSimplifier::setSplitAngle(float degrees) {
    return _changeSetting(degrees, &GxVtkDecimatePro::splitAngle, &GxVtkDecimatePro::setSplitAngle);
}
unsigned GxVtkDecimateProSimplifier::setPreSplitMesh(unsigned on) {
    return _changeSetting(on, &GxVtkDecimatePro::preSplitMesh, &GxVtkDecimatePro::setPreSplitMesh);
}
unsigned GxVtkDecimateProSimplifier::setMaximumError(float e) {
    return _changeSetting(e, &GxVtkDecimatePro::maximumError, &GxVtkDecimatePro::setMaximumError);
}
unsigned GxVtkDecimateProSimplifier::setAccumulateError(unsigned on) {
    return _changeSetting(on, &GxVtkDecimatePro::accumulateError,
                          &GxVtkDecimatePro::setAccumulateError);
}
unsigned GxVtkDecimateProSimplifier::setBoundaryVertexDeletion(unsigned on) {
    return _changeSetting(on, &GxVtkDecimatePro::boundaryVertexDeletion,
                          &GxVtkDecimatePro::setBoundaryVertexDeletion);
}
unsigned GxVtkDecimateProSimplifier::setDegree(int degree) {
    return _changeSetting(degree, &GxVtkDecimatePro::degree, &GxVtkDecimatePro::setDegree);
}
unsigned GxVtkDecimateProSimplifier::setInflectionPointRatio(float ratio) {
    return _changeSetting(ratio, &GxVtkDecimatePro::inflectionPointRatio,
                          &GxVtkDecimatePro::setInflectionPointRatio);
}

// ---------------------------------------------------------------------------------------
// Pre-decimation callbacks

unsigned GxVtkDecimateProSimplifier::appendPreDecimationCB(PreDecimationCB cb, void* data) {
    if (!cb) return GxErrorState::fail(kClass, "appendPreDecimationCB", "cb != NULL", 1);
    if (!_preDecimationCBList.append(cb)) return GxErrorState::passOn();
    // If storing the data fails, the callback just appended is taken back. Otherwise the lists
    // would differ in length and _checkPreDecimationCBs would fail with code 5.
    if (!_preDecimationCBDataList.append(data)) {
        _preDecimationCBList.removeLast();
        return GxErrorState::passOn();
    }
    return 1;
}

unsigned GxVtkDecimateProSimplifier::getPreDecimationCB(int index, PreDecimationCB& cb,
                                                        void*& data) const {
    if (index < 0 || index >= _preDecimationCBList.length())
        return GxErrorState::fail(kClass, "getPreDecimationCB",
                                  "(index>=0) && (index<_preDecimationCBList.length())", 1);
    cb = _preDecimationCBList[index];
    data = _preDecimationCBDataList[index];
    return 1;
}

unsigned GxVtkDecimateProSimplifier::removePreDecimationCB(int index) {
    if (index < 0 || index >= _preDecimationCBList.length())
        return GxErrorState::fail(kClass, "removePreDecimationCB",
                                  "(index>=0) && (index<_preDecimationCBList.length())", 1);
    // Removing the same index from both lists keeps each callback paired with its data.
    _preDecimationCBList.remove(index);
    _preDecimationCBDataList.remove(index);
    return 1;
}

unsigned GxVtkDecimateProSimplifier::removeAllPreDecimationCBs() {
    _preDecimationCBList.clear();
    _preDecimationCBDataList.clear();
    return 1;
}

unsigned GxVtkDecimateProSimplifier::_checkPreDecimationCBs(unsigned& proceed) {
    if (_preDecimationCBList.length() != _preDecimationCBDataList.length())
        return GxErrorState::fail(
            kClass, "_checkPreDecimationCBs",
            "_preDecimationCBList.length() == _preDecimationCBDataList.length()", 5);
    proceed = 1;
    // The loop stops at the first callback that sets proceed to 0, so later callbacks are not
    // called. A callback returning 0 fails the whole check.
    for (int i = 0; i < _preDecimationCBList.length() && proceed; ++i) {
        if (!_preDecimationCBList[i](_preDecimationCBDataList[i], *this, proceed))
            return GxErrorState::passOn();
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
// apply

unsigned GxVtkDecimateProSimplifier::apply(const GxNode& in, GxNode*& out) {
    // Cleared first so that every failure and every early success leaves out null.
    out = nullptr;
    // Reloads when the node differs, when nothing is cached, or when the target is above the last
    // one, because decimation can only remove triangles. For example, after a run at 0.3 a request
    // for 0.5 reloads, while a request for 0.2 continues from the kept mesh.
    if (_cachedRoot.get() != &in || _lastTarget < _fComplexityTarget) {
        if (!_loadShapes(&in)) {
            _forgetLoadedNode();
            return GxErrorState::passOn();
        }
        // Holds a reference to in, so the cache comparison never refers to a freed node.
        _cachedRoot.reset(const_cast<GxNode*>(&in));
    }

    const int n = _shapeList.length();
    if (n != _pathList.length())
        return GxErrorState::fail(kClass, "apply", "_shapeList.length() == _pathList.length()", 5);
    if (n != _simplifiable.length())
        return GxErrorState::fail(kClass, "apply", "_shapeList.length() == _simplifiable.length()",
                                  5);
    if (n != _bindings.length())
        return GxErrorState::fail(kClass, "apply", "_shapeList.length() == _bindings.length()", 5);
    if (n != _transforms.length())
        return GxErrorState::fail(kClass, "apply", "_shapeList.length() == _transforms.length()",
                                  5);
    // A model without shapes succeeds with a null result.
    if (n == 0) return 1;

    unsigned proceed = 1;
    // A callback that changes a mesh setting clears the cache, so this run uses the already loaded
    // mesh with the new value and the next apply reloads.
    if (!_checkPreDecimationCBs(proceed)) {
        _forgetLoadedNode();
        return GxErrorState::passOn();
    }
    // Veto: success with a null result, and _lastTarget stays as it was.
    if (!proceed) return 1;

    float achieved = 0.0f;
    if (!_mesh.decimate(_fComplexityTarget, achieved)) {
        // Zero means any positive target on the next apply reloads.
        _lastTarget = 0.0f;
        return GxErrorState::passOn();
    }
    _lastTarget = _fComplexityTarget;

    // Flat normals come first, then smooth normals that crease at twice the feature angle. With
    // the default 25 degrees the crease is at 50.
    if (!_mesh.computeFlatNormalVecs() ||
        !_mesh.computeGouraudNormalVecs(2.0f * _mesh.featureAngle()))
        return GxErrorState::passOn();

    if (!_unloadShapes(out, _mesh)) {
        // An export sequence may have stopped half way: reload next time.
        _forgetLoadedNode();
        _lastTarget = 0.0f;
        return GxErrorState::passOn();
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
// Loading

unsigned GxVtkDecimateProSimplifier::_loadShapes(const GxNode* root) {
    // Clears all five parallel lists so that they are rebuilt together.
    if (!root) return GxErrorState::fail(kClass, "_loadShapes", "pRoot != NULL", 1);
    _shapeList.clear();
    _pathList.clear();
    _simplifiable.clear();
    _bindings.clear();
    _transforms.clear();
    if (!findShapes(root, _shapeList, _pathList)) return GxErrorState::passOn();
    const int n = _shapeList.length();
    if (n != _pathList.length())
        return GxErrorState::fail(kClass, "_loadShapes", "shapeList.length() == pathList.length()",
                                  5);

    // One scratch triangle set is reused for every shape; the GxAutoPtr frees it on every return
    // path.
    auto* ts = new GxTriSet;
    if (!ts)
        return GxErrorState::fail(kClass, "_loadShapes", "Allocation failed: ts = new GxTriSet",
                                  20);
    GxAutoPtr<GxTriSet> scratch(ts);

    // One triangle iterator per shape (null for shapes without triangles).
    std::vector<std::unique_ptr<GxTriIter>> iterators;
    try {
        iterators.resize(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        return GxErrorState::fail(kClass, "_loadShapes", "Allocation failed: vpTriIter", 20);
    }
    if (!_simplifiable.setLength(n) || !_bindings.setLength(n) || !_transforms.setLength(n))
        return GxErrorState::passOn();
    int anyShape = 0;
    for (int i = 0; i < n; ++i) {
        GxShape* shape = _shapeList[i];
        iterators[i].reset(shape->triIter());
        // A shape with triangles but no iterator means the iterator could not be allocated.
        if (!iterators[i] && shape->numTriangles() > 0)
            return GxErrorState::passOn();  // the shape has triangles: allocation failed
        _simplifiable[i] = 0;
        _bindings[i] = 0;
        // Only shapes without an iterator are offered to the shape callback, which may supply an
        // iterator, a replacement node or both.
        if (!iterators[i] && shapeCB()) {
            GxTriIter* iter = nullptr;
            GxNode* replacement = nullptr;
            const unsigned accepted = shapeCB()(this, shape, shapeCBData(), iter, replacement);
            // The callback hands its node over with one reference.
            GxAutoPtr<GxNode> node = GxAutoPtr<GxNode>::adopt(replacement);
            // An iterator from a rejecting callback is deleted here, so it is never used.
            if (accepted)
                iterators[i].reset(iter);
            else
                delete iter;
            // The replacement is used only when no iterator was accepted and the node is a shape.
            // It takes the original's slot in the list, which holds a reference to it.
            if (!iterators[i] && node && node->isOfType(GxShape::classTypeID()))
                _shapeList.set(i, static_cast<GxShape*>(node.get()));
        }
        if (iterators[i]) {
            unsigned nb = 0, tb = 0, cb = 0;
            iterators[i]->bindings(nb, tb, cb);
            _bindings[i] = bindingMask(nb, tb, cb);
            // Union of all masks. For example, shape A with normals (1) and shape B with texture
            // coordinates and colours (6) give 7, so the mesh carries all three kinds.
            anyShape |= _bindings[i];
            _simplifiable[i] = 1;
        }
    }

    // Clears parts and triangles; settings survive for the next run.
    _mesh.clear();
    if (!_mesh.setBindings(anyShape & 1, anyShape & 2, anyShape & 4)) return GxErrorState::passOn();
    for (int i = 0; i < n; ++i) {
        // Shapes that are not simplifiable get no part. The order of parts is therefore the order
        // of simplifiable shapes, which _unloadShapes relies on.
        if (!_simplifiable[i]) continue;
        if (!iterators[i])
            return GxErrorState::fail(kClass, "_loadShapes", "vpTriIter[ii] != NULL", 5);
        ts->clear();
        // Each scratch set gets the mesh-wide bindings so its imported part matches the mesh.
        if (!ts->setBindings(anyShape & 1, anyShape & 2, anyShape & 4) ||
            !ts->import(*iterators[i]))
            return GxErrorState::passOn();
        // The weld tolerance comes from the shape's own box: twice the toolkit epsilon of the box.
        GxBox3f box;
        box.makeEmpty();
        for (const GxVec3f& p : ts->vertexList()) box.extendBy(p);
        float eps = 0.0f;
        GxBox3f::calculateEpsilon(box, eps);
        // Transforms along the path bring the shape into the frame of the root.
        _pathList[i].accumulateTransforms(_transforms[i]);
        // Welding happens in the shape's own frame, before transforming. Identity transforms are
        // skipped.
        if (!ts->collocate(2.0f * eps, kCollocateLeafSize) ||
            (!_transforms[i].isIdentity() && !ts->transform(_transforms[i])) || !_mesh.import(ts))
            return GxErrorState::passOn();
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
// Unloading

unsigned GxVtkDecimateProSimplifier::_unloadShapes(GxNode*& out, GxVtkDecimatePro& mesh) {
    const int n = _shapeList.length();
    // Mismatched lists fail with code 1 here, whereas apply reports the same mismatch with code 5.
    if (n != _simplifiable.length())
        return GxErrorState::fail(kClass, "_unloadShapes",
                                  "shapeList.length() == simplifiable.length()", 1);
    if (n != _bindings.length())
        return GxErrorState::fail(kClass, "_unloadShapes",
                                  "shapeList.length() == bindings.length()", 1);
    if (n != _transforms.length())
        return GxErrorState::fail(kClass, "_unloadShapes",
                                  "shapeList.length() == transforms.length()", 1);

    auto* pSimpRoot = new GxGroup;
    if (!pSimpRoot)
        return GxErrorState::fail(kClass, "_unloadShapes",
                                  "Allocation failed: pSimpRoot = new GxGroup", 20);
    GxAutoPtr<GxGroup> group(pSimpRoot);
    auto* ts = new GxTriSet;
    if (!ts)
        return GxErrorState::fail(kClass, "_unloadShapes", "Allocation failed: ts = new GxTriSet",
                                  20);
    GxAutoPtr<GxTriSet> scratch(ts);

    GxPtrVec<GxAttribute> attributes;
    // Counts unshared children only through shapes passed through untouched, used below to decide
    // whether the group can be dropped.
    int sharedChildren = 0;
    for (int i = 0; i < n; ++i) {
        GxAutoPtr<GxNode> result;
        if (!_simplifiable[i]) {
            // The input shape itself goes into the group as a shared node, not a copy.
            result.reset(_shapeList[i]);  // shared, not copied
            ++sharedChildren;
        } else {
            // Called for every simplifiable shape, even one whose part turns out empty, so the
            // export sequence stays aligned with the shape list.
            if (!mesh.doexport(*ts)) return GxErrorState::passOn();
            // A part decimated away adds no child.
            if (ts->numValidAtoms() == 0) continue;  // the part decimated away
            const int mask = _bindings[i];
            // Drops the attribute kinds this shape never had.
            if (!ts->setBindings(mask & 1, mask & 2, mask & 4)) return GxErrorState::passOn();
            // The inverse transform moves the part back into its shape's frame; a singular matrix
            // fails with code 5.
            if (!_transforms[i].isIdentity()) {
                GxMatrix4f inverse;
                if (!_transforms[i].invert(inverse))
                    return GxErrorState::fail(kClass, "_unloadShapes", "!bSingular", 5);
                if (!ts->transform(inverse)) return GxErrorState::passOn();
            }
            GxTriStripSet* strips = nullptr;
            if (!ts->doexport(strips)) return GxErrorState::passOn();
            result = GxAutoPtr<GxNode>::adopt(strips);
            // Attributes found along the path are added to the strip set.
            if (!_pathList[i].collectAttributes(attributes)) return GxErrorState::passOn();
            for (GxAttribute* a : attributes)
                if (!result->appendAttribute(a)) return GxErrorState::passOn();
        }
        if (!group->addChild(result.get())) return GxErrorState::passOn();
    }

    // A single decimated shape is handed out bare. A single shared input shape stays in the
    // group: stamping it would write into the caller's model.
    GxAutoPtr<GxNode> result(group.get());
    // A single decimated shape is returned bare, without the group.
    if (group->numChildren() == 1 && sharedChildren == 0) result.reset(group->child(0));
    if (!_stamp(*result)) return GxErrorState::passOn();
    // The caller takes ownership of the result.
    out = result.release();
    return 1;
}

// Adds two string properties to the result: gxPropSimpName with the class name and
// gxPropSimpParams with a fixed description.
unsigned GxVtkDecimateProSimplifier::_stamp(GxNode& result) {
    auto* sName = new GxStringPropAtom("GxVtkDecimateProSimplifier");
    if (!sName)
        return GxErrorState::fail(
            kClass, "_unloadShapes",
            "Allocation failed: sName = new GxStringPropValue( \"GxVtkDecimateProSimplifier\")",
            20);
    if (!result.addProp(gxPropSimpName, sName)) return GxErrorState::passOn();
    const char* parms = "VTK Decimate Pro";
    auto* simpParms = new GxStringPropAtom(parms);
    if (!simpParms)
        return GxErrorState::fail(kClass, "_unloadShapes",
                                  "Allocation failed: simpParms = new GxStringPropValue( parms )",
                                  20);
    if (!result.addProp(gxPropSimpParams, simpParms)) return GxErrorState::passOn();
    return 1;
}
