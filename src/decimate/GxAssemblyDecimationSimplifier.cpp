#include "decimate/GxAssemblyDecimationSimplifier.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>

#include "toolkit/GxErrorState.h"
#include "toolkit/GxGroup.h"
#include "toolkit/GxInstance.h"
#include "toolkit/GxStringPropAtom.h"
#include "toolkit/GxTriStripSet.h"

namespace {
const char* const kClass = "GxAssemblyDecimationSimplifier";

constexpr int kCollocateLeafSize = 8;
// A part the shared decimation empties stands in with this many triangles (two keep it in
// place; more would only add to the level's overshoot of its budget).
constexpr int kStandInTriangles = 2;
// The world budget is met in steps (see _decimateToBudget): each closes this power of the
// remaining ratio.
constexpr int kMaxBudgetSteps = 40;
constexpr double kBudgetStep = 0.5;

int bindingMask(unsigned normals, unsigned texCoords, unsigned colors) {
    return (normals ? 1 : 0) | (texCoords ? 2 : 0) | (colors ? 4 : 0);
}

// The diagonal of the shape's own box placed by m: how large that instance is seen.
float placedDiagonal(const GxBox3f& own, const GxMatrix4f& m) {
    if (!own.isValid()) return 0.0f;
    return own.transform(m).diagonal();
}

// Takes `node` out of every parent (groups and instances).
unsigned detachFromParents(GxNode& node) {
    GxAutoPtr<GxNode> keepAlive(&node);
    while (node.numParents() > 0) {
        GxNode* parent = node.parent(0);
        if (parent->isOfType(GxGroup::classTypeID())) {
            if (!static_cast<GxGroup*>(parent)->removeChild(&node)) return GxErrorState::passOn();
        } else if (parent->isOfType(GxInstance::classTypeID())) {
            static_cast<GxInstance*>(parent)->setNode(nullptr);
        } else {
            return GxErrorState::fail(kClass, "apply", "parent can hold children", 5);
        }
    }
    return 1;
}

}  // namespace

GxAssemblyDecimationSimplifier::GxAssemblyDecimationSimplifier(
    const GxAssemblyDecimationSimplifier& o)
    : GxTypeDef(o),
      m_decimator(o.m_decimator),
      m_target(o.m_target),
      m_countInstances(o.m_countInstances),
      m_stripperAlgorithm(o.m_stripperAlgorithm),
      m_gouraudCreaseAngle(o.m_gouraudCreaseAngle) {
    // A copy starts without a loaded node: it reloads on its first apply.
    m_decimator.clear();
}

// ---------------------------------------------------------------------------------------
// Settings

template <class T, class Getter, class Setter>
unsigned GxAssemblyDecimationSimplifier::_changeSetting(T value, Getter get, Setter set) {
    if ((m_decimator.*get)() == value) return 1;
    m_cachedRoot.reset();
    if (!(m_decimator.*set)(value)) return GxErrorState::passOn();
    return 1;
}

unsigned GxAssemblyDecimationSimplifier::setComplexityTarget(float target) {
    if (!(target >= 0.0f && target <= 1.0f))
        return GxErrorState::fail(kClass, "setComplexityTarget",
                                  "(target >= 0.0) && (target <= 1.0)", 1);
    m_target = target;
    return 1;
}

unsigned GxAssemblyDecimationSimplifier::setCountInstances(unsigned on) {
    const unsigned value = on ? 1u : 0u;
    if (value != m_countInstances) m_cachedRoot.reset();
    m_countInstances = value;
    return 1;
}

unsigned GxAssemblyDecimationSimplifier::setTriStripperAlgorithm(int algorithm) {
    if (algorithm < 0)
        return GxErrorState::fail(kClass, "setTriStripperAlgorithm", "algorithm >= 0", 1);
    m_stripperAlgorithm = algorithm;
    return 1;
}

unsigned GxAssemblyDecimationSimplifier::setGouraudCreaseAngle(float degrees) {
    m_gouraudCreaseAngle = degrees;
    return 1;
}

unsigned GxAssemblyDecimationSimplifier::setSelfIntersectCheck(unsigned on) {
    return _changeSetting(on, &GxDecimator::selfIntersectCheck,
                          &GxDecimator::setSelfIntersectCheck);
}
unsigned GxAssemblyDecimationSimplifier::setBorderPinch(unsigned on) {
    return _changeSetting(on, &GxDecimator::borderPinch, &GxDecimator::setBorderPinch);
}
unsigned GxAssemblyDecimationSimplifier::setEdgeLengthWeight(float w) {
    return _changeSetting(w, &GxDecimator::edgeLengthWeight, &GxDecimator::setEdgeLengthWeight);
}
unsigned GxAssemblyDecimationSimplifier::setFeatureEdgeWeight(float w) {
    return _changeSetting(w, &GxDecimator::featureEdgeWeight, &GxDecimator::setFeatureEdgeWeight);
}
unsigned GxAssemblyDecimationSimplifier::setPlanarityWeight(float w) {
    return _changeSetting(w, &GxDecimator::planarityWeight, &GxDecimator::setPlanarityWeight);
}
unsigned GxAssemblyDecimationSimplifier::setCreaseAngle(float degrees) {
    return _changeSetting(degrees, &GxDecimator::creaseAngle, &GxDecimator::setCreaseAngle);
}
unsigned GxAssemblyDecimationSimplifier::setMaxStraightAngle(float degrees) {
    return _changeSetting(degrees, &GxDecimator::maxStraightAngle,
                          &GxDecimator::setMaxStraightAngle);
}
unsigned GxAssemblyDecimationSimplifier::setMinTriangleAngle(float degrees) {
    return _changeSetting(degrees, &GxDecimator::minTriangleAngle,
                          &GxDecimator::setMinTriangleAngle);
}
unsigned GxAssemblyDecimationSimplifier::setEdgeValueLimit(float limit) {
    return _changeSetting(limit, &GxDecimator::edgeValueLimit, &GxDecimator::setEdgeValueLimit);
}
unsigned GxAssemblyDecimationSimplifier::setEdgeLengthLimit(float limit) {
    return _changeSetting(limit, &GxDecimator::edgeLengthLimit, &GxDecimator::setEdgeLengthLimit);
}
unsigned GxAssemblyDecimationSimplifier::setBorderLock(unsigned on) {
    return _changeSetting(on ? 1u : 0u, &GxDecimator::borderLock, &GxDecimator::setBorderLock);
}
unsigned GxAssemblyDecimationSimplifier::setQuadricWeight(float w) {
    return _changeSetting(w, &GxDecimator::quadricWeight, &GxDecimator::setQuadricWeight);
}
unsigned GxAssemblyDecimationSimplifier::setMaxError(float e) {
    return _changeSetting(e < 0.0f ? -1.0f : e, &GxDecimator::maxError, &GxDecimator::setMaxError);
}

unsigned GxAssemblyDecimationSimplifier::reset() {
    m_cachedRoot.reset();
    m_parts.clear();
    m_pathPart.clear();
    m_decimator.reset();
    return 1;
}

int GxAssemblyDecimationSimplifier::partOfPath(int path) const {
    if (path < 0 || static_cast<std::size_t>(path) >= m_pathPart.size()) return -1;
    return m_pathPart[static_cast<std::size_t>(path)];
}

GxNode* GxAssemblyDecimationSimplifier::partResult(int part) const {
    if (part < 0 || static_cast<std::size_t>(part) >= m_parts.size()) return nullptr;
    return m_parts[static_cast<std::size_t>(part)].result.get();
}

// ---------------------------------------------------------------------------------------
// apply

unsigned GxAssemblyDecimationSimplifier::apply(const GxNode& in, GxNode*& out) {
    out = nullptr;
    if (m_cachedRoot.get() != &in || m_target > m_lastTarget) {
        m_cachedRoot.reset();
        if (!_load(in)) return GxErrorState::passOn();
        m_cachedRoot.reset(const_cast<GxNode*>(&in));
        m_lastTarget = 1.0f;
    }
    if (m_pathPart.empty()) return 1;

    if (!_decimateToBudget()) {
        m_cachedRoot.reset();
        return GxErrorState::passOn();
    }
    m_lastTarget = m_target;

    GxWingedTriangleMesh* exporter = &m_decimator;
    unsigned normals = 0, texCoords = 0, colors = 0;
    m_decimator.bindings(normals, texCoords, colors);
    if (normals && !m_parts.empty()) {
        if (!m_normalMesh.copyFrom(m_decimator) || !_smoothOutputNormals(m_normalMesh))
            return GxErrorState::passOn();
        exporter = &m_normalMesh;
    }
    if (!_buildCopy(in, *exporter, out)) {
        // An export sequence may have stopped half way: reload next time.
        m_cachedRoot.reset();
        return GxErrorState::passOn();
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
// Loading

unsigned GxAssemblyDecimationSimplifier::_load(const GxNode& in) {
    m_parts.clear();
    m_pathPart.clear();
    m_storedLoaded = m_worldLoaded = m_storedKept = m_worldKept = 0;
    GxAutoPtrVec<GxShape> shapes;
    GxVec<GxPath> paths;
    if (!findShapes(&in, shapes, paths)) return GxErrorState::passOn();
    const int n = shapes.length();
    if (n != paths.length())
        return GxErrorState::fail(kClass, "_load", "shapes.length() == paths.length()", 5);

    // Distinct shapes with triangles, each with the placement of its largest instance.
    std::unordered_map<const GxShape*, int> partOf;
    std::vector<std::unique_ptr<GxTriIter>> iterators;
    std::vector<float> largest;
    std::vector<GxBox3f> ownBox;
    m_pathPart.assign(static_cast<std::size_t>(n), -1);
    for (int i = 0; i < n; ++i) {
        GxShape* shape = shapes[i];
        auto found = partOf.find(shape);
        int part = found == partOf.end() ? -1 : found->second;
        if (found == partOf.end()) {
            std::unique_ptr<GxTriIter> iter(shape->triIter());
            if (!iter && shape->numTriangles() > 0) return GxErrorState::passOn();
            if (!iter && shapeCB()) {
                GxTriIter* given = nullptr;
                GxNode* replacement = nullptr;
                const unsigned ok = shapeCB()(this, shape, shapeCBData(), given, replacement);
                iter.reset(given);
                GxAutoPtr<GxNode>::adopt(replacement);  // released: the copy keeps the shape
                if (!ok) return GxErrorState::passOn();
            }
            if (iter) {
                part = static_cast<int>(m_parts.size());
                Part p;
                p.shape.reset(shape);
                unsigned nb = 0, tb = 0, cb = 0;
                iter->bindings(nb, tb, cb);
                p.bindings = bindingMask(nb, tb, cb);
                m_parts.push_back(std::move(p));
                iterators.push_back(std::move(iter));
                largest.push_back(-1.0f);
                ownBox.push_back(shape->bBox(0));
            }
            partOf.emplace(shape, part);
        }
        m_pathPart[static_cast<std::size_t>(i)] = part;
        if (part < 0) continue;
        Part& p = m_parts[static_cast<std::size_t>(part)];
        ++p.uses;
        GxMatrix4f m;
        paths[i].accumulateTransforms(m);
        GxMatrix4f inverse;
        const float size =
            m.invert(inverse) ? placedDiagonal(ownBox[static_cast<std::size_t>(part)], m) : -1.0f;
        if (size > largest[static_cast<std::size_t>(part)]) {
            largest[static_cast<std::size_t>(part)] = size;
            p.placement = m;
        }
    }

    m_decimator.clear();
    int unionMask = 0;
    for (const Part& p : m_parts) unionMask |= p.bindings;
    if (!m_decimator.setBindings(unionMask & 1, unionMask & 2, unionMask & 4))
        return GxErrorState::passOn();
    // Stand-ins are decimated with the same settings: taken while the decimator is empty.
    if (!m_soloDecimator.copyFrom(m_decimator)) return GxErrorState::passOn();
    GxAutoPtr<GxTriSet> scratch(new GxTriSet);
    if (!scratch)
        return GxErrorState::fail(kClass, "_load", "Allocation failed: ts = new GxTriSet", 20);
    for (std::size_t k = 0; k < m_parts.size(); ++k)
        if (!_importPart(m_parts[k], *iterators[k], *scratch)) return GxErrorState::passOn();
    _countLive();
    m_storedLoaded = m_storedKept;
    m_worldLoaded = m_worldKept;
    return 1;
}

// Welds the shape's triangles (twice the toolkit epsilon of its box), places them by the
// largest instance and appends them to the decimator as the next part.
unsigned GxAssemblyDecimationSimplifier::_importPart(Part& part, GxTriIter& iter,
                                                     GxTriSet& scratch) {
    if (!_placedTriangles(part, iter, scratch)) return GxErrorState::passOn();
    part.firstTriangle = m_decimator.numTriangleRecords();
    if (!m_decimator.import(&scratch)) return GxErrorState::passOn();
    part.endTriangle = m_decimator.numTriangleRecords();
    return 1;
}

unsigned GxAssemblyDecimationSimplifier::_placedTriangles(const Part& part, GxTriIter& iter,
                                                          GxTriSet& placed) const {
    unsigned nb = 0, tb = 0, cb = 0;
    iter.bindings(nb, tb, cb);
    placed.clear();
    iter.reset();
    if (!placed.setBindings(nb, tb, cb) || !placed.import(iter)) return GxErrorState::passOn();
    GxBox3f box;
    box.makeEmpty();
    for (const GxVec3f& p : placed.vertexList()) box.extendBy(p);
    float eps = 0.0f;
    GxBox3f::calculateEpsilon(box, eps);
    if (!placed.collocate(2.0f * eps, kCollocateLeafSize) ||
        (!part.placement.isIdentity() && !placed.transform(part.placement)))
        return GxErrorState::passOn();
    return 1;
}

void GxAssemblyDecimationSimplifier::_countLive() {
    m_storedKept = m_worldKept = 0;
    for (Part& p : m_parts) {
        p.live = 0;
        for (int t = p.firstTriangle; t < p.endTriangle; ++t)
            if (m_decimator.triangleLive(t)) ++p.live;
        m_storedKept += p.live;
        m_worldKept += static_cast<long long>(p.live) * p.uses;
    }
}

// Stored budget: one decimation to the target. World budget: world and stored triangles do
// not fall in proportion (shapes with many placements may lose triangles faster or slower
// than the rest), and a decimation cannot be undone within one load, so the budget is
// approached from above: each step asks for the stored fraction that would close half the
// remaining gap (in ratio) if both fell in proportion, and at least one triangle fewer. It
// ends at the budget or when the decimator stops (a cost limit or the error bound).
unsigned GxAssemblyDecimationSimplifier::_decimateToBudget() {
    if (m_parts.empty()) return 1;
    float achieved = 0.0f;
    if (!m_countInstances) {
        if (!m_decimator.decimate(m_target, achieved)) return GxErrorState::passOn();
        _countLive();
        return 1;
    }
    const double budget = std::floor(double(m_target) * double(m_worldLoaded));
    const double imported = double(std::max(1, m_decimator.numImportedTriangles()));
    _countLive();
    for (int step = 0; step < kMaxBudgetSteps; ++step) {
        if (!(double(m_worldKept) > budget)) break;
        const long long before = m_storedKept;
        double fraction = 0.0;
        if (budget > 0.0 && m_worldKept > 0) {
            const double ratio = budget / double(m_worldKept);
            fraction = std::min(double(m_storedKept) / imported * std::pow(ratio, kBudgetStep),
                                (double(m_storedKept) - 0.5) / imported);
        }
        if (!m_decimator.decimate(float(std::clamp(fraction, 0.0, 1.0)), achieved))
            return GxErrorState::passOn();
        _countLive();
        if (m_storedKept == before) break;  // a stopping rule fired
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
// The decimated copy

unsigned GxAssemblyDecimationSimplifier::_buildCopy(const GxNode& in,
                                                    GxWingedTriangleMesh& exporter, GxNode*& out) {
    GxNode* copied = nullptr;
    if (!in.deepCopy(copied)) return GxErrorState::passOn();
    GxAutoPtr<GxNode> root = GxAutoPtr<GxNode>::adopt(copied);
    for (Part& part : m_parts) part.result.reset();
    if (!root) return 1;

    // The copy has the input's structure, so findShapes meets its shapes in the same order.
    GxAutoPtrVec<GxShape> shapes;
    GxVec<GxPath> paths;
    if (!findShapes(root.get(), shapes, paths)) return GxErrorState::passOn();
    if (static_cast<std::size_t>(shapes.length()) != m_pathPart.size())
        return GxErrorState::fail(kClass, "apply", "copy.shapes.length() == pathPart.length()", 5);
    std::vector<GxShape*> copyOf(m_parts.size(), nullptr);
    for (int i = 0; i < shapes.length(); ++i) {
        const int part = m_pathPart[static_cast<std::size_t>(i)];
        if (part >= 0 && !copyOf[static_cast<std::size_t>(part)])
            copyOf[static_cast<std::size_t>(part)] = shapes[i];
    }

    GxAutoPtr<GxTriSet> ts(new GxTriSet);
    GxAutoPtr<GxTriStripper> stripper(new GxTriStripper);
    if (!ts || !stripper)
        return GxErrorState::fail(kClass, "apply", "Allocation failed: scratch", 20);
    stripper->setAlgorithm(m_stripperAlgorithm);
    std::vector<GxAutoPtr<GxNode>> results(m_parts.size());
    for (std::size_t k = 0; k < m_parts.size(); ++k) {
        if (!copyOf[k]) return GxErrorState::fail(kClass, "apply", "copy of the shape found", 5);
        if (!_exportPart(m_parts[k], exporter, *copyOf[k], *ts, *stripper, results[k]))
            return GxErrorState::passOn();
    }
    // A part that the decimation emptied keeps its result of the level before, or stands in
    // decimated on its own, as long as something else of the model is left (an empty level
    // stays empty, for the caller to see).
    const bool anyKept = std::any_of(results.begin(), results.end(),
                                     [](const GxAutoPtr<GxNode>& r) { return bool(r); });
    for (std::size_t k = 0; k < m_parts.size(); ++k) {
        GxAutoPtr<GxNode>& result = results[k];
        Part& part = m_parts[k];
        if (!result && anyKept && m_target > 0.0f) {
            if (part.lastKept) {
                result = part.lastKept;
            } else if (!_standIn(part, m_soloDecimator, *copyOf[k], *ts, *stripper, result)) {
                return GxErrorState::passOn();
            }
            if (result) {
                const int kept = static_cast<const GxShape&>(*result).numTriangles();
                m_storedKept += kept;
                m_worldKept += static_cast<long long>(kept) * part.uses;
            }
        }
        if (result) part.lastKept = result;
        part.result = result;
        if (!_replaceShape(*copyOf[k], result.get(), root)) return GxErrorState::passOn();
    }
    m_soloDecimator.clear();  // its settings stay for the next level
    if (!root) return 1;
    if (!_stamp(*root, exporter)) return GxErrorState::passOn();
    out = root.release();
    return 1;
}

// The next part of the exporter's sequence in its shape's own frame, re-stripped and dressed
// like `original`; null when the decimation emptied it.
unsigned GxAssemblyDecimationSimplifier::_exportPart(const Part& part,
                                                     GxWingedTriangleMesh& exporter,
                                                     const GxShape& original, GxTriSet& ts,
                                                     GxTriStripper& stripper,
                                                     GxAutoPtr<GxNode>& result) {
    result.reset();
    ts.clear();
    if (!exporter.doexport(ts)) return GxErrorState::passOn();
    if (ts.indexList().length() == 0) return 1;
    const int mask = part.bindings;
    if (!ts.setBindings(mask & 1, mask & 2, mask & 4)) return GxErrorState::passOn();
    if (!part.placement.isIdentity()) {
        GxMatrix4f inverse;
        if (!part.placement.invert(inverse))
            return GxErrorState::fail(kClass, "apply", "!bSingular", 5);
        if (!ts.transform(inverse)) return GxErrorState::passOn();
    }
    GxShape* strips = nullptr;
    if (!stripper.apply(ts, strips)) return GxErrorState::passOn();
    result = GxAutoPtr<GxNode>::adopt(strips);
    if (result && !_dressLike(original, *result)) return GxErrorState::passOn();
    return 1;
}

// The part decimated on its own, in `solo` (a decimator with the same settings), down to
// kStandInTriangles; null when the shape has no triangle iterator.
unsigned GxAssemblyDecimationSimplifier::_standIn(const Part& part, GxDecimator& solo,
                                                  const GxShape& original, GxTriSet& ts,
                                                  GxTriStripper& stripper,
                                                  GxAutoPtr<GxNode>& result) {
    result.reset();
    std::unique_ptr<GxTriIter> iter(part.shape->triIter());
    if (!iter) return 1;
    const int mask = part.bindings;
    solo.clear();
    float achieved = 0.0f;
    if (!solo.setCreaseAngle(m_decimator.creaseAngle()) ||
        !solo.setBindings(mask & 1, mask & 2, mask & 4) || !_placedTriangles(part, *iter, ts) ||
        !solo.import(&ts))
        return GxErrorState::passOn();
    // The decimator takes its target as a fraction and rounds the count down: half a triangle
    // more keeps 2 / n * n from coming out as 1 (and the last pinch from emptying the part).
    const float imported = float(std::max(1, solo.numImportedTriangles()));
    if (!solo.decimate(std::min(1.0f, (float(kStandInTriangles) + 0.5f) / imported), achieved))
        return GxErrorState::passOn();
    if ((mask & 1) && !_smoothOutputNormals(solo)) return GxErrorState::passOn();
    return _exportPart(part, solo, original, ts, stripper, result);
}

// The output's normals on a decimated mesh: smooth within the gouraud crease angle.
unsigned GxAssemblyDecimationSimplifier::_smoothOutputNormals(
    GxWingedTriangleMesh& exporter) const {
    if (!exporter.setCreaseAngle(m_gouraudCreaseAngle) || !exporter.setFlatNormals() ||
        !exporter.setGouraudNormals())
        return GxErrorState::passOn();
    return 1;
}

// Gives a new shape the name, flags and attributes of the shape it stands for.
// Puts `replacement` (null: nothing) in the place of the copied shape `original`.
unsigned GxAssemblyDecimationSimplifier::_dressLike(const GxShape& original, GxNode& result) {
    result.setName(original.name());
    result.setFlags(original.flags());
    result.removeAllAttributes();
    for (int a = 0; a < original.numAttributes(); ++a)
        if (!result.appendAttribute(original.attribute(a), original.attributeQualifier(a)))
            return GxErrorState::passOn();
    return 1;
}

unsigned GxAssemblyDecimationSimplifier::_replaceShape(GxShape& original, GxNode* replacement,
                                                       GxAutoPtr<GxNode>& root) {
    if (root.get() == &original) {
        root.reset(replacement);
        return 1;
    }
    if (!replacement) return detachFromParents(original);
    return original.replaceInParents(replacement);
}

unsigned GxAssemblyDecimationSimplifier::_stamp(GxNode& node,
                                                const GxWingedTriangleMesh& exported) {
    auto* name = new GxStringPropAtom("GxAssemblyDecimationSimplifier");
    if (!name) return GxErrorState::fail(kClass, "apply", "Allocation failed: simplifier name", 20);
    if (!node.addProp(gxPropSimpName, name)) return GxErrorState::passOn();
    char text[512];
    std::snprintf(text, sizeof text,
                  "complexity target=%f:count instances=%s:crease angle=%f:quadric weight=%f:"
                  "border pinch=%s:border lock=%s:self-intersect check=%s:LOD selection ratio=%f",
                  double(m_target), m_countInstances ? "t" : "f", double(exported.creaseAngle()),
                  double(m_decimator.quadricWeight()), m_decimator.borderPinch() ? "t" : "f",
                  m_decimator.borderLock() ? "t" : "f", exported.selfIntersectCheck() ? "t" : "f",
                  double(LODSelectionRatio()));
    std::string params = text;
    if (m_decimator.maxError() >= 0.0f) {
        std::snprintf(text, sizeof text, ":max error=%g", double(m_decimator.maxError()));
        params += text;
    }
    auto* atom = new GxStringPropAtom(params);
    if (!atom) return GxErrorState::fail(kClass, "apply", "Allocation failed: parameters", 20);
    if (!node.addProp(gxPropSimpParams, atom)) return GxErrorState::passOn();
    return 1;
}
