/*
 * Puts a GxConvexHullEngine behind the simplifier interface. initialize() creates the engine, and
 * each parameter accessor forwards to it only after checking that it exists. apply() gathers the
 * shapes under a node and turns each into a triangle iterator with a colour, a path transform and
 * a transformed bounding box, kept in four parallel lists. It runs the engine on these lists and
 * converts the resulting triangulation into a strip set. It then frees the triangulation and
 * stamps the result with properties and with copies of the largest shape's attributes.
 */
#include "hull/GxConvexHullSimplifier.h"

#include <cstdio>
#include <memory>

#include "toolkit/GxErrorState.h"
#include "toolkit/GxGroup.h"
#include "toolkit/GxMaterial.h"
#include "toolkit/GxStringPropAtom.h"
#include "toolkit/GxVertexShape.h"
#include "toolkit/GxXform.h"

namespace {
const char* const kClass = "GxConvexHullSimplifier";
// apply reports its own failures under the engine's name.
const char* const kApplyClass = "GxConvexHullEngine";
}  // namespace

unsigned GxConvexHullSimplifier::initialize() {
    // Any earlier engine is dropped first, so a second call discards every parameter set on the
    // first engine.
    m_engine.reset();
    auto* engine = new GxConvexHullEngine;
    if (!engine)
        return GxErrorState::fail(kClass, "initialize",
                                  "Allocation failed: _engine = new GxConvexHullEngine", 20);
    m_engine.reset(engine);
    return 1;
}

// Missing engines are reported with the calling accessor's name and code 5, and callers then
// return 0.
bool GxConvexHullSimplifier::_hasEngine(const char* accessor) const {
    if (m_engine) return true;
    GxErrorState::throwStdError(kClass, accessor, "_engine != NULL", 5);
    return false;
}

unsigned GxConvexHullSimplifier::vertexColoring() const {
    return _hasEngine("vertexColoring") ? m_engine->vertexColoring() : 0;
}
unsigned GxConvexHullSimplifier::setVertexColoring(unsigned on) {
    return _hasEngine("setVertexColoring") ? m_engine->setVertexColoring(on) : 0;
}
unsigned GxConvexHullSimplifier::preserveTextures() const {
    return _hasEngine("preserveTextures") ? m_engine->preserveTextures() : 0;
}
unsigned GxConvexHullSimplifier::setPreserveTextures(unsigned on) {
    return _hasEngine("setPreserveTextures") ? m_engine->setPreserveTextures(on) : 0;
}
float GxConvexHullSimplifier::collocateEps() const {
    return _hasEngine("collocateEps") ? m_engine->collocateEps() : 0.0f;
}
unsigned GxConvexHullSimplifier::setCollocateEps(float eps) {
    return _hasEngine("setCollocateEps") ? m_engine->setCollocateEps(eps) : 0;
}
int GxConvexHullSimplifier::collocateMaxPts() const {
    return _hasEngine("collocateMaxPts") ? m_engine->collocateMaxPts() : 0;
}
unsigned GxConvexHullSimplifier::setCollocateMaxPts(int n) {
    return _hasEngine("setCollocateMaxPts") ? m_engine->setCollocateMaxPts(n) : 0;
}
int GxConvexHullSimplifier::spatialGridCells() const {
    return _hasEngine("spatialGridCells") ? m_engine->spatialGridCells() : 0;
}
unsigned GxConvexHullSimplifier::setSpatialGridCells(int n) {
    return _hasEngine("setSpatialGridCells") ? m_engine->setSpatialGridCells(n) : 0;
}

unsigned GxConvexHullSimplifier::apply(const GxNode& in, GxNode*& out) {
    // Cleared first, so out stays null on every failure and when no shape yields triangles.
    out = nullptr;
    if (!m_engine) return GxErrorState::fail(kClass, "apply", "_engine != NULL", 5);
    auto* pConvexHullGroup = new GxGroup;
    if (!pConvexHullGroup)
        return GxErrorState::fail(kApplyClass, "apply",
                                  "Allocation failed: pConvexHullGroup = new GxGroup", 20);
    // The group only collects nodes returned by the shape callback; the hull joins it only when it
    // holds any.
    GxAutoPtr<GxGroup> group(pConvexHullGroup);

    GxAutoPtrVec<GxShape> shapeList;
    GxVec<GxPath> pathList;
    // findShapes fills the two lists in parallel, and the index of a shape is also the index of
    // its path.
    if (!findShapes(&in, shapeList, pathList)) return GxErrorState::passOn();
    if (!(shapeList.length() > 0 && shapeList.length() == pathList.length()))
        return GxErrorState::fail(
            kApplyClass, "apply",
            "shapeList.length() > 0 && shapeList.length() == pathList.length()", 5);

    GxConvexHullEngine::TriIterList iterators;
    GxAVec<GxVec4f> colours;
    GxVec<GxMatrix4f> transforms;
    GxVec<GxBox3f> boxes;
    int largest = 0;
    // A strict comparison keeps the first shape on ties: with areas 4, 7, 7 the largest index is
    // 1.
    float largestArea = shapeList[0]->area();
    for (int i = 0; i < shapeList.length(); ++i) {
        GxShape* shape = shapeList[i];
        if (i > 0) {
            const float area = shape->area();
            if (area > largestArea) {
                largest = i;
                largestArea = area;
            }
        }
        GxTriIter* rawIter = nullptr;
        if (shape->isOfType(GxVertexShape::classTypeID())) {
            rawIter = shape->triIter();
            // A shape with triangles gives no iterator only when its allocation failed.
            if (!rawIter && shape->numTriangles() > 0) return GxErrorState::passOn();
        } else if (shapeCB()) {
            GxNode* node = nullptr;
            // A non-vertex shape goes through the callback, which may hand back an iterator, a
            // node, both or neither.
            if (!shapeCB()(this, shape, shapeCBData(), rawIter, node))
                return GxErrorState::passOn();
            if (node && !group->addChild(node)) {
                // The iterator is not yet owned by anything here, so it is deleted by hand.
                delete rawIter;
                return GxErrorState::passOn();
            }
        }
        std::unique_ptr<GxTriIter> iter(rawIter);
        // Shapes without an iterator append nothing, so iterators, colours, transforms and boxes
        // stay aligned index by index.
        if (!iter) continue;
        iterators.push_back(std::move(iter));

        GxPtrVec<GxAttribute> attributes;
        if (!pathList[i].collectAttributes(attributes)) return GxErrorState::passOn();
        // An alpha of -1 marks a shape with no material; the scan runs from the end, so the last
        // GxMaterial in the collected list sets the colour with alpha 1.
        GxVec4f colour(0.0f, 0.0f, 0.0f, -1.0f);
        for (int a = attributes.length() - 1; a >= 0; --a) {
            if (!attributes[a]->isOfType(GxMaterial::classTypeID())) continue;
            const GxVec4f& d = static_cast<const GxMaterial*>(attributes[a])->diffuse();
            colour = GxVec4f(d[0], d[1], d[2], 1.0f);
            break;
        }
        GxMatrix4f m;
        pathList[i].accumulateTransforms(m);
        // The box is the shape's bounding box moved by the accumulated path transform.
        if (!colours.append(colour) || !transforms.append(m) ||
            !boxes.append(shape->bBox(0).transform(m)))
            return GxErrorState::passOn();
    }

    GxPtrVec<GxAttribute> largestAttributes;
    // The largest shape's attributes are gathered before the engine runs, so a failure here costs
    // no hull work.
    if (!pathList[largest].collectAttributes(largestAttributes)) return GxErrorState::passOn();

    GxConvexHullSimplex* root = nullptr;
    if (!m_engine->convexHull(root, iterators, colours, transforms, boxes))
        return GxErrorState::passOn();
    // The iterators are released once the run is over; a null root means no triangles, which
    // counts as success.
    iterators.clear();
    if (!root) return 1;

    GxTriStripSet* rawHull = nullptr;
    const unsigned made = m_engine->createTriStripSet(rawHull, root);
    // The triangulation is freed before the result is checked, so it is released on both outcomes.
    m_engine->freeTriangulation(root);
    if (!made) return GxErrorState::passOn();
    GxAutoPtr<GxTriStripSet> hull = GxAutoPtr<GxTriStripSet>::adopt(rawHull);
    if (group->numChildren() > 0 && !group->addChild(hull.get())) return GxErrorState::passOn();
    if (!_applyProperties(hull.get())) return GxErrorState::passOn();
    for (GxAttribute* a : largestAttributes) {
        // Transforms are skipped because each shape's transform was already handed to the engine
        // with its iterator.
        if (a->isOfType(GxXform::classTypeID())) continue;
        GxBase* copy = nullptr;
        if (!a->_clone(copy)) return GxErrorState::passOn();
        // held owns the clone, so it is released if appending fails.
        GxAutoPtr<GxAttribute> held =
            GxAutoPtr<GxAttribute>::adopt(static_cast<GxAttribute*>(copy));
        if (!hull->appendAttribute(held.get())) return GxErrorState::passOn();
    }
    // Ownership of the hull passes to the caller.
    out = hull.release();
    return 1;
}

unsigned GxConvexHullSimplifier::_applyProperties(GxNode* result) {
    auto* nameProp = new GxStringPropAtom(GxString("GxConvexHullSimplifier"));
    if (!nameProp)
        return GxErrorState::fail(
            kClass, "_applyProperties",
            "Allocation failed: nameProp = new GxStringPropKey(\"GxConvexHullSimplifier\")", 20);
    if (!result->addProp(gxPropSimpName, nameProp)) return GxErrorState::passOn();
    // With ratio 0.5, colouring on and textures off, this gives "LOD selection
    // ratio=0.500000:vertex coloring=t:preserve textures=f"; snprintf truncates anything past 127
    // characters.
    char paramsString[128];
    std::snprintf(paramsString, sizeof paramsString,
                  "LOD selection ratio=%f:vertex coloring=%s:preserve textures=%s",
                  static_cast<double>(LODSelectionRatio()), m_engine->vertexColoring() ? "t" : "f",
                  m_engine->preserveTextures() ? "t" : "f");
    auto* paramsProp = new GxStringPropAtom(GxString(paramsString));
    if (!paramsProp)
        return GxErrorState::fail(
            kClass, "_applyProperties",
            "Allocation failed: paramsProp = new GxStringPropKey( paramsString )", 20);
    if (!result->addProp(gxPropSimpParams, paramsProp)) return GxErrorState::passOn();
    return 1;
}
