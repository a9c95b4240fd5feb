#include "collocate/GxCollocateSimplifier.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "toolkit/GxErrorState.h"
#include "toolkit/GxStringPropAtom.h"
#include "toolkit/GxXform.h"

namespace {

const char* const kClass = "GxCollocateSimplifier";

// How a shape's triangles go back from world coordinates into the shape's own frame.
struct FrameMap {
    bool identity = true;
    bool mirrors = false;  // corners 1 and 2 swap back
    bool scales = false;  // normals need renormalising
    GxMatrix4f inverse;  // for positions
    GxMatrix4f transpose;  // for normals (its upper 3 x 3 part)
};

// Determinant of the upper 3 x 3 part, in double as the triangle set's transform takes it,
// so that both agree on which transforms mirror.
double linearDeterminant(const GxMatrix4f& m) {
    const GxVec3d r0(m(0, 0), m(0, 1), m(0, 2)), r1(m(1, 0), m(1, 1), m(1, 2)),
        r2(m(2, 0), m(2, 1), m(2, 2));
    return r0.dot(r1.cross(r2));
}

// Whether a row of the transpose (a column of m's 3 x 3 part) is not of unit length.
bool transposeScales(const GxMatrix4f& transpose) {
    for (int r = 0; r < 3; ++r) {
        const float len2 = transpose(r, 0) * transpose(r, 0) + transpose(r, 1) * transpose(r, 1) +
                           transpose(r, 2) * transpose(r, 2);
        if (std::fabs(len2 - 1.0f) > std::numeric_limits<float>::epsilon()) return true;
    }
    return false;
}

unsigned makeFrameMap(const GxMatrix4f& m, bool hasNormals, FrameMap& map) {
    map.identity = m.isIdentity();
    if (map.identity) return 1;
    if (hasNormals) {
        map.transpose = m.transposed();
        map.scales = transposeScales(map.transpose);
    }
    const bool bSingular = !m.invert(map.inverse);
    if (bSingular) return GxErrorState::fail(kClass, "splitUpShapes", "!bSingular", 5);
    map.mirrors = linearDeterminant(m) < 0.0;
    return 1;
}

// Appends triangle `first` / 3 of the main set to `tss` as one strip of three vertices, its
// corners in the given order and mapped back into the shape's frame.
unsigned addTriangle(const GxTriSet& main, GxTriStripSet* tss, int first, const int (&order)[3],
                     const FrameMap& map) {
    const bool nBind = tss->normalBinding() != GxVertexShape::NoBind;
    const bool cBind = tss->colorBinding() != GxVertexShape::NoBind;
    const bool tBind = tss->texCoordBinding() != GxVertexShape::NoBind;
    GxVec3f verts[3], norms[3], cols[3];
    GxVec2f tex[3];
    for (int c = 0; c < 3; ++c) {
        const int k = first + order[c];
        const GxVec3f& p = main.vertexList()[main.indexList()[k]];
        verts[c] = map.identity ? p : map.inverse.transformPoint(p);
        if (nBind) {
            norms[c] = main.normalVecList()[k];
            if (!map.identity) {
                norms[c] = map.transpose.transformVector(norms[c]);
                if (map.scales) norms[c].normalize();
            }
        }
        if (cBind) cols[c] = main.colorList()[k];
        if (tBind) tex[c] = main.texCoordList()[k];
    }
    return tss->addPrimitive(GxStrideIter(verts[0].v, 3, 3),
                             nBind ? GxStrideIter(norms[0].v, 3, 3) : GxStrideIter(),
                             cBind ? GxStrideIter(cols[0].v, 3, 3) : GxStrideIter(),
                             tBind ? GxStrideIter(tex[0].v, 3, 2) : GxStrideIter());
}

}  // namespace

GxCollocateSimplifier::GxCollocateSimplifier(const GxCollocateSimplifier& o) : GxTypeDef(o) {
    *this = o;
}

GxCollocateSimplifier& GxCollocateSimplifier::operator=(const GxCollocateSimplifier& o) {
    if (this == &o) return *this;
    _fCreaseAngle = o._fCreaseAngle;
    _fCollocationRatio = o._fCollocationRatio;
    // Outside apply the handles, shapes and iterators are empty; the per-shape flags and
    // offsets of the last apply are what a copy takes over.
    _copyOk = _vbSimplifiable.copyFrom(o._vbSimplifiable) && _primStarts.copyFrom(o._primStarts) &&
              _normalBindings.copyFrom(o._normalBindings) &&
              _colorBindings.copyFrom(o._colorBindings) && _texBindings.copyFrom(o._texBindings);
    _bHasNormals = o._bHasNormals;
    _bHasColors = o._bHasColors;
    _bHasTexCoords = o._bHasTexCoords;
    return *this;
}

unsigned GxCollocateSimplifier::attrTypes(GxPtrVec<const GxType>& types) const {
    if (types.length() < 1 && !types.setLength(1)) return GxErrorState::passOn();
    types[0] = &GxXform::classTypeID();
    return 1;
}

unsigned GxCollocateSimplifier::setCreaseAngle(float angle) {
    if (!(angle >= 0.0f && angle <= 360.0f))
        return GxErrorState::fail(kClass, "setCreaseAngle", "angle >= 0.0 && angle <= 360.0", 1);
    _fCreaseAngle = angle;
    return 1;
}

unsigned GxCollocateSimplifier::setCollocationRatio(float epsilon) {
    if (!(epsilon >= 0.0f && epsilon <= 1.0f))
        return GxErrorState::fail(kClass, "setCollocationRatio", "epsilon >= 0.0 && epsilon <= 1.0",
                                  1);
    _fCollocationRatio = epsilon;
    return 1;
}

void GxCollocateSimplifier::_releaseObjects() {
    _pSimpRoot.reset();
    _pMainShape.reset();
    _shapes.clear();
    _paths.clear();
    _iterators.clear();
}

void GxCollocateSimplifier::_resetWorkingState() {
    _releaseObjects();
    _vbSimplifiable.clear();
    _primStarts.clear();
    _normalBindings.clear();
    _colorBindings.clear();
    _texBindings.clear();
    _bHasNormals = _bHasColors = _bHasTexCoords = 0;
}

GxBox3f GxCollocateSimplifier::_worldBox() const {
    GxBox3f box;  // empty: minimum +3.4e38, maximum -3.4e38
    for (int i = 0; i < _shapes.length(); ++i) {
        GxMatrix4f m;
        _paths[i].accumulateTransforms(m, 0, _paths[i].length() - 2);
        box.extendBy(_shapes[i]->bBox(1).transform(m));
    }
    return box;
}

unsigned GxCollocateSimplifier::apply(const GxNode& in, GxNode*& out) {
    out = nullptr;
    _resetWorkingState();
    auto* root = new GxGroup;
    if (!root)
        return GxErrorState::fail(kClass, "apply", "Allocation failed: _pSimpRoot = new GxGroup",
                                  20);
    _pSimpRoot.reset(root);
    // Whatever happens below, the shapes, paths and working sets are released on the way
    // out; the per-shape flags and offsets stay until the next apply.
    struct Release {
        GxCollocateSimplifier& s;
        ~Release() { s._releaseObjects(); }
    } release{*this};

    if (!findShapes(&in, _shapes, _paths)) return GxErrorState::passOn();

    const GxBox3f bBox = _worldBox();
    if (!bBox.isValid()) return GxErrorState::fail(kClass, "apply", "bBox.isValid()", 1);
    const GxVec3f extent = bBox.max() - bBox.min();
    const float mergeDistance =
        std::sqrt(extent[0] * extent[0] + extent[1] * extent[1] + extent[2] * extent[2]) *
        _fCollocationRatio;

    auto* mainShape = new GxMappedTriSet;
    if (!mainShape) return GxErrorState::fail(kClass, "apply", "Allocation of main shape  ", 5);
    _pMainShape.reset(mainShape);

    if (!buildShape()) return GxErrorState::fail(kClass, "apply", "Method buildShape() failed", 1);
    if (!_pMainShape->collocate(mergeDistance, kLeafSize, GxTriSet::SeedRule)) {
        // A failed allocation keeps its own report (code 20); any other failure is ours.
        if (GxErrorState::last().code == 20) return GxErrorState::passOn();
        return GxErrorState::fail(
            kClass, "apply", "Method collocate() failed in GxCollocateSimplifier::buildShape()", 1);
    }
    if (_bHasNormals && !_pMainShape->computeGouraudNormalVecs(_fCreaseAngle))
        return GxErrorState::passOn();
    if (!splitUpShapes()) return GxErrorState::passOn();

    GxAutoPtr<GxNode> result;
    if (_pSimpRoot->numChildren() == 1)
        result.reset(_pSimpRoot->child(0));
    else if (_pSimpRoot->numChildren() > 1)
        result.reset(_pSimpRoot.get());
    if (!result) return 1;  // every triangle collapsed: no result, and no failure
    if (!_stamp(*result)) return GxErrorState::passOn();
    out = result.release();
    return 1;
}

unsigned GxCollocateSimplifier::_stamp(GxNode& result) const {
    auto* sName = new GxStringPropAtom("GxCollocateSimplifier");
    if (!sName)
        return GxErrorState::fail(
            kClass, "apply",
            "Allocation failed: sName = new GxStringPropValue( \"GxCollocateSimplifier\")", 20);
    if (!result.addProp(gxPropSimpName, sName)) return GxErrorState::passOn();
    char parms[256];
    std::snprintf(parms, sizeof parms, "%s%f%s%f%s%f",
                  "collocation ratio=", double(_fCollocationRatio),
                  ":crease angle=", double(_fCreaseAngle),
                  ":LOD selection ratio=", double(LODSelectionRatio()));
    auto* simpParms = new GxStringPropAtom(parms);
    if (!simpParms)
        return GxErrorState::fail(
            kClass, "apply", "Allocation failed: simpParms = new GxStringPropValue( parms )", 20);
    if (!result.addProp(gxPropSimpParams, simpParms)) return GxErrorState::passOn();
    return 1;
}

unsigned GxCollocateSimplifier::_takeIterators() {
    const int n = _shapes.length();
    _iterators.clear();
    _iterators.resize(static_cast<std::size_t>(n));
    if (!_vbSimplifiable.setLength(n)) return GxErrorState::passOn();
    for (int i = 0; i < n; ++i) {
        GxShape* shape = _shapes[i];
        std::unique_ptr<GxTriIter> own(shape->triIter());
        // A shape with triangles that yields no iterator ran out of memory.
        if (!own && shape->numTriangles() > 0) return GxErrorState::passOn();
        unsigned status = 1;
        GxTriIter* cbIter = nullptr;
        GxNode* cbNode = nullptr;
        if (shapeCB()) status = shapeCB()(this, shape, shapeCBData(), cbIter, cbNode);
        std::unique_ptr<GxTriIter> given(cbIter);
        GxAutoPtr<GxNode> node =
            GxAutoPtr<GxNode>::adopt(cbNode);  // handed over with one reference
        std::unique_ptr<GxTriIter> iter = own ? std::move(own) : std::move(given);
        _vbSimplifiable[i] = (iter && status) ? 1 : 0;
        if (_vbSimplifiable[i]) {
            unsigned nb = 0, tb = 0, cb = 0;
            iter->bindings(nb, tb, cb);
            _bHasNormals |= nb ? 1u : 0u;
            _bHasTexCoords |= tb ? 1u : 0u;
            _bHasColors |= cb ? 1u : 0u;
            _iterators[static_cast<std::size_t>(i)] = std::move(iter);
        } else if (!iter && status && node && node->isOfType(GxShape::classTypeID())) {
            _shapes.set(i, static_cast<GxShape*>(node.get()));
        }
    }
    return 1;
}

unsigned GxCollocateSimplifier::buildShape() {
    if (!_takeIterators()) return GxErrorState::passOn();
    const int n = _shapes.length();
    if ((_bHasNormals && !_normalBindings.setLength(n)) ||
        (_bHasColors && !_colorBindings.setLength(n)) ||
        (_bHasTexCoords && !_texBindings.setLength(n)))
        return GxErrorState::passOn();

    GxMappedTriSet& main = *_pMainShape;
    main.clear();
    if (!main.setBindings(0, _bHasTexCoords, _bHasColors)) return GxErrorState::passOn();

    // A shape under a transform is imported into the auxiliary set and moved into world
    // coordinates there (under a mirror the transform swaps corners 1 and 2 of its
    // triangles), then appended; a shape without one goes straight into the main set.
    auto* pAuxTriSet = new GxTriSet();
    if (!pAuxTriSet)
        return GxErrorState::fail(kClass, "buildShape",
                                  "Allocation failed: pAuxTriSet = new GxTriSet()", 20);
    GxAutoPtr<GxTriSet> aux(pAuxTriSet);
    if (!aux->setBindings(0, _bHasTexCoords, _bHasColors) || !_primStarts.setLength(n + 1))
        return GxErrorState::passOn();
    _primStarts[0] = 0;
    for (int i = 0; i < n; ++i) {
        _primStarts[i + 1] = _primStarts[i];
        if (!_vbSimplifiable[i]) continue;
        GxTriIter& iter = *_iterators[static_cast<std::size_t>(i)];
        unsigned nb = 0, tb = 0, cb = 0;
        iter.bindings(nb, tb, cb);
        if (_bHasNormals) _normalBindings[i] = nb ? 1 : 0;
        if (_bHasColors) _colorBindings[i] = cb ? 1 : 0;
        if (_bHasTexCoords) _texBindings[i] = tb ? 1 : 0;
        GxMatrix4f m;
        _paths[i].accumulateTransforms(m, 0, 0x7fffffff);
        if (m.isIdentity()) {
            if (!main.import(iter)) return GxErrorState::passOn();
        } else {
            aux->clear();
            if (!aux->import(iter) || !aux->transform(m) || !main.import(*aux))
                return GxErrorState::passOn();
        }
        _primStarts[i + 1] = main.indexList().length();
        _iterators[static_cast<std::size_t>(i)].reset();  // done with it
    }
    return 1;
}

unsigned GxCollocateSimplifier::splitUpShapes() {
    const int noOfShapes = _shapes.length();
    if (noOfShapes != _vbSimplifiable.length())
        return GxErrorState::fail(kClass, "splitUpShapes", "noOfShapes == _vbSimplifiable.length()",
                                  5);
    for (int i = 0; i < noOfShapes; ++i) {
        if (!_vbSimplifiable[i]) continue;
        GxAutoPtr<GxTriStripSet> tss;
        if (!_splitShape(i, tss)) return GxErrorState::passOn();
        if (!tss) continue;  // every triangle of the shape collapsed
        GxPtrVec<GxAttribute> attributes;
        if (!_paths[i].collectAttributes(attributes)) return GxErrorState::passOn();
        for (GxAttribute* a : attributes)
            if (!tss->appendAttribute(a)) return GxErrorState::passOn();
        if (!_pSimpRoot->addChild(tss.get())) return GxErrorState::passOn();
    }
    return 1;
}

unsigned GxCollocateSimplifier::_splitShape(int shape, GxAutoPtr<GxTriStripSet>& result) {
    const GxMappedTriSet& main = *_pMainShape;
    const GxVec<int>& idx = main.indexList();
    const bool nBind = _bHasNormals && _normalBindings[shape];
    const bool cBind = _bHasColors && _colorBindings[shape];
    const bool tBind = _bHasTexCoords && _texBindings[shape];
    const int begin = _primStarts[shape], end = _primStarts[shape + 1];

    int kept = 0;
    for (int k = begin; k + 2 < end; k += 3)
        if (idx[k] >= 0) ++kept;
    if (kept == 0) return 1;

    GxMatrix4f m;
    _paths[shape].accumulateTransforms(m, 0, 0x7fffffff);
    FrameMap map;
    if (!makeFrameMap(m, nBind, map)) return 0;

    const auto binding = [](bool bound) {
        return bound ? GxVertexShape::PerVertex : GxVertexShape::NoBind;
    };
    auto* tmpTSS = new GxTriStripSet(binding(nBind), binding(tBind), binding(cBind));
    if (!tmpTSS)
        return GxErrorState::fail(
            kClass, "splitUpShapes",
            "Allocation failed: tmpTSS = new GxTriStripSet( nBind, tBind, cBind )", 20);
    GxAutoPtr<GxTriStripSet> held(tmpTSS);
    // Room for every kept corner up front, so that the strip set grows once.
    if (!tmpTSS->vertexList().preallocate(3 * kept) ||
        (nBind && !tmpTSS->normalList().preallocate(3 * kept)))
        return GxErrorState::passOn();
    // Under a mirror the triangle set swapped corners 1 and 2 on the way in; swap them back.
    const int order[3] = {0, map.mirrors ? 2 : 1, map.mirrors ? 1 : 2};
    for (int t = begin; t + 2 < end; t += 3) {
        if (idx[t] < 0) continue;  // collapsed by the collocation
        if (!addTriangle(*_pMainShape, tmpTSS, t, order, map)) return GxErrorState::passOn();
    }
    result = std::move(held);
    return 1;
}
