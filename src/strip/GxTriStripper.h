#pragma once
// GxTriStripper: the simplifier that rebuilds the triangle strips of shapes.
//
// apply(node) copies the input graph (shared nodes stay shared), stamps the copy, gathers
// its distinct shapes (every child of every group, level-of-detail node and instance is
// visited; a shape instanced under several parents is processed once, in address order)
// and replaces each shape that yields triangles by a new GxTriStripSet, in every parent;
// a shape at the root becomes the result itself. The other forms strip one shape, one
// triangle set or one triangle iterator into a new strip set. Every result is stamped
// with gxPropSimpName "GxTriStripper" and gxPropSimpParams
// "algorithm=6:crease angle=1.000000:LOD selection ratio=1.000000".
//
// Strips come from a builder chosen by the algorithm number (the Algorithm names): 1
// GxWTSLength, 2 GxWTSEdgeFirst, 4 GxWTSHeapSmall, 5 GxWTSHeapLarge, 6 GxWTSSimple
// (default). Any other number makes apply fail with "Invalid GxTriStripper algorithm." and
// leaves no builder.
// The builder is kept while the number stays and is reset (crease angle, flags) before
// each shape. Edges whose corner normals differ by more than the crease angle (default
// 1 degree), or whose texture coordinates or colours differ, end strips unless walking
// across features is on; degenerate (swap) triangles let strips turn when allowed.
//
// A shape without triangles of its own is offered to the shape callback; when that gives
// no iterator either, the shape stays as it is. The callback's iterator is owned by the
// stripper from then on; a node it hands back carries one reference, which the stripper
// releases (stand-in nodes are not used here). A shape whose stripping fails stays as it
// is and the walk goes on; an invalid algorithm number fails the whole apply.
//
// Type: the stripper has no type record of its own and reports the GxSimplifier type;
// _clone nevertheless copies a GxTriStripper (its settings, not its builder).
//
// Related: GxTriStripperImpl, GxWTSSimple and the other builders, GxTriStripSet.
#include <memory>

#include "strip/GxTriStripperImpl.h"
#include "toolkit/GxNodeIter.h"
#include "toolkit/GxSimplifier.h"

class GxTriSet;

class GxTriStripper : public GxSimplifier {
public:
    // The algorithm numbers of the strip builders (setAlgorithm takes any int; 3 names none).
    enum Algorithm : int {
        AlgorithmLength = 1,  // GxWTSLength: the longest candidate strip first
        AlgorithmEdgeFirst = 2,  // GxWTSEdgeFirst: inward from borders and feature edges
        AlgorithmHeapSmall = 4,  // GxWTSHeapSmall: seeds with the fewest free neighbours first
        AlgorithmHeapLarge = 5,  // GxWTSHeapLarge: seeds with the most free neighbours first
        AlgorithmSimple = 6,  // GxWTSSimple: seeds in index order (the default)
    };

    GxTriStripper() = default;
    // Copies the settings; the copy makes its own builder when it needs one.
    GxTriStripper(const GxTriStripper& o);
    ~GxTriStripper() override;

    unsigned setAlgorithm(int algorithm) {
        m_algorithm = algorithm;
        return 1;
    }
    int algorithm() const { return m_algorithm; }
    unsigned setCreaseAngle(float angle) {
        m_creaseAngle = angle;
        return 1;
    }
    float creaseAngle() const { return m_creaseAngle; }
    unsigned setUseDegenerateTris(unsigned on) {
        m_useDegenerateTris = on;
        return 1;
    }
    unsigned useDegenerateTris() const { return m_useDegenerateTris; }
    unsigned setWalkAcrossFeatures(unsigned on) {
        m_walkAcrossFeatures = on;
        return 1;
    }
    unsigned walkAcrossFeatures() const { return m_walkAcrossFeatures; }

    unsigned apply(const GxNode& in, GxNode*& out) override;
    virtual unsigned apply(const GxTriSet& triSet, GxShape*& out);
    virtual unsigned apply(GxTriIter& iter, GxShape*& out);
    virtual unsigned apply(const GxShape& shape, GxNode*& out);
    // The node types the stripper rewrites: GxTriStripSet.
    virtual unsigned nodeTypes(GxPtrVec<const GxType>& types) const;

    unsigned _clone(GxBase*& out) const override;

    // The builder in use (null before the first apply or after an invalid number).
    GxTriStripperImpl* builder() const { return _pTSI.get(); }

protected:
    // Makes the builder of the current algorithm and resets it for a new part.
    unsigned getWTSImpl();
    unsigned addProperties(GxNode& node) const;

private:
    static unsigned NodeAction(GxNodeIter* iter, GxNodeIter::ActionTime when, int depth,
                               GxNode* node, unsigned childIndex,
                               GxRefCountedHandle<GxRefCountedBody>& data, float param);
    // Sets the builder's bindings to the iterator's and imports it.
    unsigned importIterator(GxTriIter& iter);
    // Runs the builder's doexport; the new strip set takes the attributes of `source` (when
    // given and not the result itself), then the stripper's stamp.
    unsigned stripBuilt(GxShape*& out, const GxShape* source = nullptr);
    void destroyBuilder();

    std::unique_ptr<GxTriStripperImpl> _pTSI;
    int m_algorithm = AlgorithmSimple;
    int m_currentAlgorithm = -1;
    float m_creaseAngle = 1.0f;
    unsigned m_useDegenerateTris = 0;
    unsigned m_walkAcrossFeatures = 0;
};
