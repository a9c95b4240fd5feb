#pragma once
// GxAssemblyDecimationSimplifier: decimates an assembly and keeps it an assembly. An
// addition to the library's simplifiers beside GxDecimationSimplifier, which hands back a
// flat group of world-placed shapes; this one hands back a copy of the input graph.
//
// apply(in, out) copies the graph below `in` (groups, names, transforms, materials and
// shared subgraphs stay as they are: a shape used along several paths stays one shared
// shape) and replaces every shape that has triangles by its decimated, re-stripped
// counterpart, which takes the shape's name, flags and attributes. Shapes without
// triangles and every other node are copied unchanged.
//
// Algorithm. Every distinct shape is decimated once, however many paths use it. All of
// them go into one GxDecimator as separate parts, each placed by the transform of its
// largest instance (the path whose placement gives the shape the largest world box), so
// that collapse costs are measured in the world units in which the shape is seen largest
// and parts of different sizes compete fairly for one shared triangle budget: dense parts
// and parts whose collapses cost little give up more triangles than coarse ones, instead of
// every part keeping the same fraction. Each part is exported again, moved back into its
// shape's own frame with the inverse transform (smooth normals recomputed with the gouraud
// crease angle when normals are bound) and re-stripped with the triangle stripper.
//
// Budget. The complexity target is a fraction of the model's world triangles (a shape
// counted once per path that uses it), as a viewer draws them: the decimation continues
// in a few steps until the triangles of all paths fall to the target. With
// setCountInstances(0) it is a fraction of the stored triangles (each distinct shape once),
// as a file holds them. Either way the decimator stops early when its cost limits say so.
//
// Progressive use: the loaded mesh is kept between calls. A call on the same node with a
// target not above the last one continues the decimation; a different node, a higher
// target or a changed decimation setting reloads. Level-of-detail nodes: only the child the
// LOD-selection callback picks is decimated; the other levels are copied unchanged. A shape
// without a triangle iterator of its own may get one from the shape callback; a node the
// callback hands back is released (the copy keeps the shape).
//
// No part goes missing. A part that the shared decimation empties (an open piece can shrink
// to nothing while others keep their triangles) keeps its result of an earlier level of the
// same load; without one it stands in at two triangles, decimated on its own with the same
// settings. Either way its triangles count towards the level, which may then hold a few
// triangles more than the budget. A decimated shape leaves its parents only at target 0,
// when the whole level comes out empty (an empty level stays empty, for the caller to see),
// or when it has no triangle iterator of its own to decimate again. The result is stamped
// with gxPropSimpName "GxAssemblyDecimationSimplifier" and a parameter string of the settings.
//
// Caveats: a transform that is not a similarity (a shear, a non-uniform scale) measures
// the shape's costs in the distorted frame of its largest instance; an instance whose
// transform is singular does not count as the largest (a shape with only such instances is
// measured in its own frame). Parts whose borders meet at exactly the same positions in
// their placed frames are joined along them before decimation, as in the flat simplifier.
// One thread at a time. Errors report as "GxAssemblyDecimationSimplifier".
//
// Related: GxDecimationSimplifier (the flat result), GxDecimator, GxTriStripper.
#include <vector>

#include "decimate/GxDecimator.h"
#include "strip/GxTriStripper.h"
#include "toolkit/GxSimplifier.h"
#include "toolkit/GxTriSet.h"

class GxAssemblyDecimationSimplifier
    : public GxTypeDef<GxAssemblyDecimationSimplifier, GxSimplifier> {
public:
    static constexpr const char* kTypeName = "GxAssemblyDecimationSimplifier";
    static constexpr const char* kTypeGUID = "{3F5A9C21-7B4E-4D18-A6C2-91E0B7D45F13}";
    static constexpr bool kHasFactory = true;

    GxAssemblyDecimationSimplifier() = default;
    GxAssemblyDecimationSimplifier(const GxAssemblyDecimationSimplifier& o);

    // Builds the decimated copy of `in`; `out` null when `in` holds no shape.
    unsigned apply(const GxNode& in, GxNode*& out) override;

    // Fraction in [0, 1] of the triangles to keep (see Budget above).
    unsigned setComplexityTarget(float target);
    float complexityTarget() const { return m_target; }
    // 1 (default): the target counts world triangles; 0: stored triangles.
    unsigned setCountInstances(unsigned on);
    unsigned countInstances() const { return m_countInstances; }
    unsigned setTriStripperAlgorithm(int algorithm);
    int triStripperAlgorithm() const { return m_stripperAlgorithm; }
    unsigned setGouraudCreaseAngle(float degrees);
    float gouraudCreaseAngle() const { return m_gouraudCreaseAngle; }

    // Settings of the decimator (see GxDecimator); a change reloads on the next apply.
    unsigned setSelfIntersectCheck(unsigned on);
    unsigned selfIntersectCheck() const { return m_decimator.selfIntersectCheck(); }
    unsigned setBorderPinch(unsigned on);
    unsigned borderPinch() const { return m_decimator.borderPinch(); }
    unsigned setEdgeLengthWeight(float w);
    float edgeLengthWeight() const { return m_decimator.edgeLengthWeight(); }
    unsigned setFeatureEdgeWeight(float w);
    float featureEdgeWeight() const { return m_decimator.featureEdgeWeight(); }
    unsigned setPlanarityWeight(float w);
    float planarityWeight() const { return m_decimator.planarityWeight(); }
    unsigned setCreaseAngle(float degrees);
    float creaseAngle() const { return m_decimator.creaseAngle(); }
    unsigned setMaxStraightAngle(float degrees);
    float maxStraightAngle() const { return m_decimator.maxStraightAngle(); }
    unsigned setMinTriangleAngle(float degrees);
    float minTriangleAngle() const { return m_decimator.minTriangleAngle(); }
    unsigned setEdgeValueLimit(float limit);
    float edgeValueLimit() const { return m_decimator.edgeValueLimit(); }
    unsigned setEdgeLengthLimit(float limit);
    float edgeLengthLimit() const { return m_decimator.edgeLengthLimit(); }
    unsigned setBorderLock(unsigned on);
    unsigned borderLock() const { return m_decimator.borderLock(); }
    unsigned setQuadricWeight(float w);
    float quadricWeight() const { return m_decimator.quadricWeight(); }
    unsigned setMaxError(float e);
    float maxError() const { return m_decimator.maxError(); }
    float achievedError() const { return m_decimator.achievedError(); }
    unsigned stoppedOnErrorBound() const { return m_decimator.stoppedOnErrorBound(); }

    // Forgets the loaded node and empties the working mesh.
    unsigned reset();

    // Figures of the last load and apply: distinct shapes with triangles, their stored
    // triangles and the world triangles of all their paths (at load and after the last
    // decimation).
    int distinctShapes() const { return static_cast<int>(m_parts.size()); }
    long long storedTrianglesLoaded() const { return m_storedLoaded; }
    long long worldTrianglesLoaded() const { return m_worldLoaded; }
    long long storedTrianglesKept() const { return m_storedKept; }
    long long worldTrianglesKept() const { return m_worldKept; }

    // After an apply: the part (distinct shape with triangles) that the path of index `path`
    // reaches, in the order findShapes gives the paths below the applied node (-1: a shape
    // without triangles, or no such path), and the part's shape in that apply's result
    // (null when the part left the result).
    int partOfPath(int path) const;
    GxNode* partResult(int part) const;

    // The working decimator (read-only).
    const GxDecimator& decimator() const { return m_decimator; }

private:
    // One distinct shape: the shape, the transform of its largest instance, its attribute
    // kinds, the number of paths that use it and its triangle records in the decimator.
    struct Part {
        GxAutoPtr<GxShape> shape;
        GxMatrix4f placement;
        int bindings = 0;
        int uses = 0;
        int firstTriangle = 0;
        int endTriangle = 0;
        int live = 0;
        GxAutoPtr<GxNode> lastKept;  // the part's last non-empty result since the load
        GxAutoPtr<GxNode> result;  // its shape in the last apply's result (null: left out)
    };

    unsigned _load(const GxNode& in);
    unsigned _importPart(Part& part, GxTriIter& iter, GxTriSet& scratch);
    unsigned _placedTriangles(const Part& part, GxTriIter& iter, GxTriSet& placed) const;
    unsigned _decimateToBudget();
    void _countLive();
    unsigned _buildCopy(const GxNode& in, GxWingedTriangleMesh& exporter, GxNode*& out);
    unsigned _exportPart(const Part& part, GxWingedTriangleMesh& exporter, const GxShape& original,
                         GxTriSet& ts, GxTriStripper& stripper, GxAutoPtr<GxNode>& result);
    unsigned _standIn(const Part& part, GxDecimator& solo, const GxShape& original,
                      GxTriSet& ts, GxTriStripper& stripper, GxAutoPtr<GxNode>& result);
    unsigned _smoothOutputNormals(GxWingedTriangleMesh& exporter) const;
    unsigned _dressLike(const GxShape& original, GxNode& result);
    unsigned _replaceShape(GxShape& original, GxNode* replacement, GxAutoPtr<GxNode>& root);
    unsigned _stamp(GxNode& node, const GxWingedTriangleMesh& exported);
    template <class T, class Getter, class Setter>
    unsigned _changeSetting(T value, Getter get, Setter set);

    GxDecimator m_decimator;
    // The decimated mesh that the output's smooth normals are worked out on: its mesh alone,
    // since the heap, quadrics and held planes of the decimator play no part in an export.
    GxWingedTriangleMesh m_normalMesh;
    GxDecimator m_soloDecimator;  // stand-ins: a part decimated on its own
    float m_target = 0.5f;
    unsigned m_countInstances = 1;
    int m_stripperAlgorithm = GxTriStripper::AlgorithmSimple;
    float m_gouraudCreaseAngle = 40.0f;
    GxAutoPtr<GxNode> m_cachedRoot;
    float m_lastTarget = 0.0f;
    std::vector<Part> m_parts;
    // Per path that findShapes gives below the loaded node: its part, or -1 for a shape
    // without triangles.
    std::vector<int> m_pathPart;
    long long m_storedLoaded = 0, m_worldLoaded = 0, m_storedKept = 0, m_worldKept = 0;
};
