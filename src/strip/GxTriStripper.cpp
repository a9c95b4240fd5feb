/*
 * Rebuilds the triangle strips of shapes, node graphs, triangle sets and triangle iterators, using
 * a strip builder object chosen by the algorithm number. Every apply form first calls getWTSImpl,
 * which makes or keeps the builder and pushes the crease angle and flags into it. It then imports
 * triangles into the builder, and stripBuilt exports a new strip set, copies the source's
 * attributes onto it and stamps it through addProperties. The graph form works on a deep copy:
 * NodeAction collects the copy's shapes during a node walk, each distinct shape is stripped, and
 * the result is spliced into the shape's parents. The builder persists across calls, and
 * m_currentAlgorithm records which algorithm it was made for.
 */
#include "strip/GxTriStripper.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "strip/GxTriStripperDataBody.h"
#include "strip/GxWTSEdgeFirst.h"
#include "strip/GxWTSHeapLarge.h"
#include "strip/GxWTSHeapSmall.h"
#include "strip/GxWTSLength.h"
#include "strip/GxWTSSimple.h"
#include "toolkit/GxAlloc.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxStringPropAtom.h"
#include "toolkit/GxTriSet.h"
#include "toolkit/GxTriStripSet.h"

namespace {
constexpr const char* kClass = "GxTriStripper";

// Makes a new builder of the class; a failed allocation is reported with `allocation`.
template <class Builder>
unsigned makeBuilder(std::unique_ptr<GxTriStripperImpl>& builder, const char* allocation) {
    // reset drops any previous builder before the new one is stored; the call returns 1, or the
    // code-20 failure when the allocation gave null.
    builder.reset(gxNew<Builder>());
    return builder ? 1 : GxErrorState::fail(kClass, "getWTSImpl", allocation, 20);
}
}  // namespace

GxTriStripper::GxTriStripper(const GxTriStripper& o)
    : GxSimplifier(o),
      m_algorithm(o.m_algorithm),
      m_creaseAngle(o.m_creaseAngle),
      m_useDegenerateTris(o.m_useDegenerateTris),
      m_walkAcrossFeatures(o.m_walkAcrossFeatures) {}

GxTriStripper::~GxTriStripper() { destroyBuilder(); }

void GxTriStripper::destroyBuilder() {
    _pTSI.reset();
    // -1 matches no algorithm number, so the next getWTSImpl always makes a fresh builder.
    m_currentAlgorithm = -1;
}

unsigned GxTriStripper::_clone(GxBase*& out) const {
    out = nullptr;
    auto* p = new GxTriStripper(*this);
    if (!p)
        return GxErrorState::fail(kClass, "_clone",
                                  "Allocation failed: out = new GxTriStripper(*this)", 20);
    p->_ref();
    out = p;
    return 1;
}

unsigned GxTriStripper::nodeTypes(GxPtrVec<const GxType>& types) const {
    return types.append(&GxTriStripSet::classTypeID()) ? 1 : GxErrorState::passOn();
}

unsigned GxTriStripper::getWTSImpl() {
    // The builder is rebuilt when the number changed or none exists. For example, after a run with
    // 6, setAlgorithm(2) leaves m_currentAlgorithm at 6, which differs from 2, so the GxWTSSimple
    // builder is destroyed and a GxWTSEdgeFirst is made.
    if (m_algorithm != m_currentAlgorithm || !_pTSI) {
        destroyBuilder();
        unsigned made = 0;
        switch (m_algorithm) {
            case AlgorithmLength:
                made =
                    makeBuilder<GxWTSLength>(_pTSI, "Allocation failed: _pTSI = new GxWTSLength");
                break;
            case AlgorithmEdgeFirst:
                made = makeBuilder<GxWTSEdgeFirst>(_pTSI,
                                                   "Allocation failed: _pTSI = new GxWTSEdgeFirst");
                break;
            case AlgorithmHeapSmall:
                made = makeBuilder<GxWTSHeapSmall>(_pTSI,
                                                   "Allocation failed: _pTSI = new GxWTSHeapSmall");
                break;
            case AlgorithmHeapLarge:
                made = makeBuilder<GxWTSHeapLarge>(_pTSI,
                                                   "Allocation failed: _pTSI = new GxWTSHeapLarge");
                break;
            case AlgorithmSimple:
                made =
                    makeBuilder<GxWTSSimple>(_pTSI, "Allocation failed: _pTSI = new GxWTSSimple");
                break;
            // An unnamed number such as 3 lands here after destroyBuilder, so no builder is left
            // and m_currentAlgorithm stays -1.
            default:
                return GxErrorState::fail(kClass, "getWTSImpl", "Invalid GxTriStripper algorithm.",
                                          5);
        }
        // m_currentAlgorithm is updated only on success, so a failed allocation is retried on the
        // next call.
        if (!made) return GxErrorState::passOn();
        m_currentAlgorithm = m_algorithm;
    }
    // This runs on every call, even when the builder is kept, so each import starts from a reset
    // builder with the current settings.
    _pTSI->reset();
    if (!_pTSI->setCreaseAngle(m_creaseAngle)) return GxErrorState::passOn();
    _pTSI->setSelfIntersectCheck(0);
    _pTSI->setUseDegenerateTris(m_useDegenerateTris);
    _pTSI->setWalkAcrossFeatures(m_walkAcrossFeatures);
    return 1;
}

unsigned GxTriStripper::addProperties(GxNode& node) const {
    auto* sName = new GxStringPropAtom(kClass);
    if (!sName)
        return GxErrorState::fail(
            kClass, "addProperties",
            "Allocation failed: sName = new GxStringPropValue( \"GxTriStripper\")", 20);
    if (!node.addProp(gxPropSimpName, sName)) return GxErrorState::passOn();
    // The output is cut to 160 bytes. With the defaults the text reads "algorithm=6:crease
    // angle=1.000000:LOD selection ratio=1.000000".
    char parms[160];
    std::snprintf(parms, sizeof parms, "%s%d%s%f%s%f", "algorithm=", m_algorithm,
                  ":crease angle=", static_cast<double>(m_creaseAngle),
                  ":LOD selection ratio=", static_cast<double>(LODSelectionRatio()));
    auto* simpParms = new GxStringPropAtom(parms);
    if (!simpParms)
        return GxErrorState::fail(kClass, "addProperties",
                                  "Allocation failed: simpParms = new GxStringPropValue( parms )",
                                  20);
    if (!node.addProp(gxPropSimpParams, simpParms)) return GxErrorState::passOn();
    return 1;
}

unsigned GxTriStripper::importIterator(GxTriIter& iter) {
    unsigned nb = 0, tb = 0, cb = 0;
    // The builder takes the bindings the iterator reports, so its attributes match what the import
    // supplies.
    iter.bindings(nb, tb, cb);
    return _pTSI->setBindings(nb, tb, cb) && _pTSI->import(&iter) ? 1 : GxErrorState::passOn();
}

unsigned GxTriStripper::stripBuilt(GxShape*& out, const GxShape* source) {
    out = nullptr;
    GxShape* raw = nullptr;
    // doexport hands over a new shape; adopting it at once frees it on every early return below.
    if (!_pTSI->doexport(raw)) return GxErrorState::passOn();
    GxAutoPtr<GxShape> result = GxAutoPtr<GxShape>::adopt(raw);
    // Attributes are copied only when a distinct source is given. The result's own attributes are
    // cleared first, so it ends with exactly the source's attributes, in the source's order.
    if (result && source && result.get() != source) {
        result->removeAllAttributes();
        for (int i = 0; i < source->numAttributes(); ++i)
            if (!result->appendAttribute(source->attribute(i), source->attributeQualifier(i)))
                return GxErrorState::passOn();
    }
    // A null export is passed out as null, without a stamp.
    if (result && !addProperties(*result)) return GxErrorState::passOn();
    out = result.release();
    return 1;
}

unsigned GxTriStripper::apply(const GxTriSet& triSet, GxShape*& out) {
    out = nullptr;
    if (!getWTSImpl()) return GxErrorState::passOn();
    unsigned nb = 0, tb = 0, cb = 0;
    triSet.bindings(nb, tb, cb);
    // The builder welds the set it imports: it works on a copy.
    GxAutoPtr<GxTriSet> copy(new GxTriSet);
    if (!copy)
        return GxErrorState::fail(kClass, "apply", "Allocation failed: ts = new GxTriSet", 20);
    // The builder's bindings come from the original set; the copy carries the same ones.
    if (!copy->copyFrom(triSet) || !_pTSI->setBindings(nb, tb, cb) || !_pTSI->import(copy.get()))
        return GxErrorState::passOn();
    return stripBuilt(out) ? 1 : GxErrorState::passOn();
}

unsigned GxTriStripper::apply(GxTriIter& iter, GxShape*& out) {
    out = nullptr;
    if (!getWTSImpl() || !importIterator(iter)) return GxErrorState::passOn();
    return stripBuilt(out) ? 1 : GxErrorState::passOn();
}

unsigned GxTriStripper::apply(const GxShape& shape, GxNode*& out) {
    out = nullptr;
    if (!getWTSImpl()) return GxErrorState::passOn();
    // A strip set is re-imported directly, with each nonzero binding turned into a flag.
    if (shape.isOfType(GxTriStripSet::classTypeID())) {
        const auto& strips = static_cast<const GxTriStripSet&>(shape);
        if (!_pTSI->setBindings(strips.normalBinding() != 0, strips.texCoordBinding() != 0,
                                strips.colorBinding() != 0) ||
            !_pTSI->import(const_cast<GxTriStripSet*>(&strips)))
            return GxErrorState::passOn();
    } else {
        GxTriIter* rawIter = shape.triIter();
        GxNode* callbackNode = nullptr;
        // The callback is consulted only when the shape gives no iterator and a callback is
        // installed.
        if (!rawIter && shapeCB()) {
            if (!shapeCB()(this, const_cast<GxShape*>(&shape), shapeCBData(), rawIter,
                           callbackNode))
                return GxErrorState::passOn();
            if (callbackNode) callbackNode->_unref();  // a stand-in node is not used here
        }
        // With no triangles from either source, the call succeeds with out null, so the graph walk
        // keeps this shape unchanged.
        if (!rawIter) return 1;
        // The iterator is owned from here on and deleted on every path.
        std::unique_ptr<GxTriIter> iter(rawIter);
        if (!importIterator(*iter)) return GxErrorState::passOn();
    }
    GxShape* result = nullptr;
    // Passing the input shape makes the new strip set inherit its attributes.
    if (!stripBuilt(result, &shape)) return GxErrorState::passOn();
    out = result;
    return 1;
}

unsigned GxTriStripper::NodeAction(GxNodeIter*, GxNodeIter::ActionTime when, int, GxNode* node,
                                   unsigned, GxRefCountedHandle<GxRefCountedBody>& data, float) {
    // Only the pre-visit of shape nodes is recorded; any other visit returns 1 so the walk
    // continues.
    if (when != GxNodeIter::PreAction || !node->isOfType(GxShape::classTypeID())) return 1;
    // data is the GxTriStripperDataBody handle that apply(node) installs with setPreAction.
    auto* body = static_cast<GxTriStripperDataBody*>(data.get());
    return body->shapes.append(GxTriStripperShapePtr(static_cast<GxShape*>(node)))
               ? 1
               : GxErrorState::passOn();
}

unsigned GxTriStripper::apply(const GxNode& in, GxNode*& out) {
    out = nullptr;
    // An unusable algorithm fails the whole call, before anything is copied.
    if (!getWTSImpl()) return GxErrorState::passOn();
    GxNode* rawCopy = nullptr;
    if (!in.deepCopy(rawCopy)) return GxErrorState::passOn();
    // A successful deep copy that yields nothing makes the result null, and the call still
    // succeeds.
    if (!rawCopy) return 1;
    GxAutoPtr<GxNode> root = GxAutoPtr<GxNode>::adopt(rawCopy);
    // The stamp goes on the copy's root before any shape is replaced; a root that is itself a
    // shape is later swapped for its own stamped strip set.
    if (!addProperties(*root)) return GxErrorState::passOn();

    // Gather the distinct shapes of the copy.
    GxAutoPtr<GxTriStripperDataBody> body(new GxTriStripperDataBody);
    GxAutoPtr<GxNodeIter> iter(new GxNodeIter);
    if (!body || !iter)
        return GxErrorState::fail(kClass, "apply", "Allocation failed: iter = new GxNodeIter", 20);
    iter->setPreAction(&GxTriStripper::NodeAction,
                       GxRefCountedHandle<GxRefCountedBody>(body.get()));
    if (!iter->traverse(root.get())) return GxErrorState::passOn();
    auto& shapes = body->shapes.stl();
    // Sorting, then dropping adjacent repeats, leaves each shape once, even one reached through
    // several parents.
    std::sort(shapes.begin(), shapes.end());
    shapes.erase(std::unique(shapes.begin(), shapes.end()), shapes.end());

    for (const GxTriStripperShapePtr& entry : shapes) {
        GxAutoPtr<GxShape> shape(entry.shapePtr());
        GxNode* rawNew = nullptr;
        if (!apply(*shape, rawNew)) continue;  // this shape stays as it was; the walk goes on
        GxAutoPtr<GxNode> replacement = GxAutoPtr<GxNode>::adopt(rawNew);
        // A null result (no triangles) or the shape itself leaves nothing to splice in.
        if (!replacement || replacement.get() == shape.get()) continue;
        // When the root is a shape, the replacement becomes the new root, because a root has no
        // parents to update.
        if (shape.get() == root.get()) {
            root = replacement;
        } else if (!shape->replaceInParents(replacement.get())) {
            return GxErrorState::passOn();
        }
    }
    // The caller receives the copy's root and takes ownership of it.
    out = root.release();
    return 1;
}
