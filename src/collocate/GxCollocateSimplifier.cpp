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

// Grows a list to take `extra` more entries without failing half way through a triangle.
template <class T>
unsigned reserveMore(GxAVec<T>& list, int extra) {
    return list.preallocate(list.length() + extra);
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
    // offsets of the last apply are what a copy can take over.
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

void GxCollocateSimplifier::_resetWorkingState() {
    _pSimpRoot.reset();
    _pMainShape.reset();
    _shapes.clear();
    _paths.clear();
    _iterators.clear();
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
    // Whatever happens below, the working state is released on the way out.
    struct Release {
        GxCollocateSimplifier& s;
        ~Release() { s._resetWorkingState(); }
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
    if (!_pMainShape->collocate(mergeDistance, kLeafSize))
        return GxErrorState::fail(
            kClass, "apply", "Method collocate() failed in GxCollocateSimplifier::buildShape()", 1);
    if (_bHasNormals && !_pMainShape->computeGouraudNormalVecs(_fCreaseAngle))
        return GxErrorState::passOn();
    // The working set is not needed beyond this point; splitting reads it once.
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

    auto* pAuxTriSet = new GxTriSet();
    if (!pAuxTriSet)
        return GxErrorState::fail(kClass, "buildShape",
                                  "Allocation failed: pAuxTriSet = new GxTriSet()", 20);
    GxAutoPtr<GxTriSet> aux(pAuxTriSet);
    if (!_primStarts.setLength(n + 1)) return GxErrorState::passOn();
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
        aux->clear();
        GxMatrix4f m;
        _paths[i].accumulateTransforms(m, 0, 0x7fffffff);
        if (!aux->setBindings(0, _bHasTexCoords, _bHasColors) || !aux->import(iter) ||
            (!m.isIdentity() && !aux->transform(m)) || !main.import(*aux))
            return GxErrorState::passOn();
        _primStarts[i + 1] = _primStarts[i] + aux->indexList().length();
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
    const GxVec<GxVec3f>& vertices = main.vertexList();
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

    GxAVec<GxVec3f> verts, norms, cols;
    GxAVec<GxVec2f> tex;
    GxIVec<int> primStarts;
    const int corners = 3 * kept;
    if (!verts.preallocate(corners) || (nBind && !norms.preallocate(corners)) ||
        (cBind && !cols.preallocate(corners)) || (tBind && !tex.preallocate(corners)) ||
        !primStarts.preallocate(kept))
        return GxErrorState::passOn();
    // Under a mirror the triangle set swapped corners 1 and 2 on the way in; swap them back.
    const int order[3] = {0, map.mirrors ? 2 : 1, map.mirrors ? 1 : 2};
    for (int t = begin; t + 2 < end; t += 3) {
        if (idx[t] < 0) continue;  // collapsed by the collocation
        primStarts.append(verts.length());
        for (int c : order) {
            const int k = t + c;
            const GxVec3f& p = vertices[idx[k]];
            verts.append(map.identity ? p : map.inverse.transformPoint(p));
            if (nBind) {
                GxVec3f nrm = main.normalVecList()[k];
                if (!map.identity) {
                    nrm = map.transpose.transformVector(nrm);
                    if (map.scales) nrm.normalize();
                }
                norms.append(nrm);
            }
            if (cBind) cols.append(main.colorList()[k]);
            if (tBind) tex.append(main.texCoordList()[k]);
        }
    }

    const auto binding = [](bool bound) {
        return bound ? GxVertexShape::PerVertex : GxVertexShape::NoBind;
    };
    auto* tmpTSS = new GxTriStripSet(binding(nBind), binding(tBind), binding(cBind));
    if (!tmpTSS)
        return GxErrorState::fail(
            kClass, "splitUpShapes",
            "Allocation failed: tmpTSS = new GxTriStripSet( nBind, tBind, cBind )", 20);
    GxAutoPtr<GxTriStripSet> held(tmpTSS);
    if (!_addPrimsFromLists(tmpTSS, primStarts, verts, norms, cols, tex))
        return GxErrorState::passOn();
    result = std::move(held);
    return 1;
}

unsigned GxCollocateSimplifier::_addPrimsFromLists(GxTriStripSet* tss, GxIVec<int>& primStarts,
                                                   const GxAVec<GxVec3f>& verts,
                                                   const GxAVec<GxVec3f>& norms,
                                                   const GxAVec<GxVec3f>& cols,
                                                   const GxAVec<GxVec2f>& tex) {
    const bool nBind = tss->normalBinding() != GxVertexShape::NoBind;
    const bool cBind = tss->colorBinding() != GxVertexShape::NoBind;
    const bool tBind = tss->texCoordBinding() != GxVertexShape::NoBind;
    const int numPrims = primStarts.length();
    for (int p = 0; p < numPrims; ++p) {
        const int primIndx = primStarts[p];
        const int primLen = (p + 1 < numPrims ? primStarts[p + 1] : verts.length()) - primIndx;
        const GxStrideIter coords(verts[primIndx].v, primLen, 3);
        const GxStrideIter normals =
            nBind ? GxStrideIter(norms[primIndx].v, primLen, 3) : GxStrideIter();
        const GxStrideIter colors =
            cBind ? GxStrideIter(cols[primIndx].v, primLen, 3) : GxStrideIter();
        const GxStrideIter texCoords =
            tBind ? GxStrideIter(tex[primIndx].v, primLen, 2) : GxStrideIter();
        if (!tss->addPrimitive(coords, normals, colors, texCoords)) return GxErrorState::passOn();
    }
    return 1;
}
