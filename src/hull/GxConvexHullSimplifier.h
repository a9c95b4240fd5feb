#pragma once
// GxConvexHullSimplifier: replaces a whole subtree by its convex hull, one GxTriStripSet.
//
// apply() collects every shape under the input (LOD nodes contribute the child the LOD
// selection callback picks), hands their triangles in world coordinates to a
// GxConvexHullEngine, and returns the hull as one shape with a normal per triangle facing
// out, dressed with the non-transform attributes (copies) of the largest shape (by area;
// ties keep the first). The result is stamped with gxPropSimpName
// "GxConvexHullSimplifier" and gxPropSimpParams, for example
// "LOD selection ratio=1.000000:vertex coloring=f:preserve textures=t". Shapes that give
// no triangles (and that the shape callback does not convert) are ignored; when none
// gives any, apply succeeds with a null result.
//
// Call initialize() once before anything else: it creates the engine that holds every
// parameter (vertexColoring, preserveTextures, collocateEps, collocateMaxPts,
// spatialGridCells; see GxConvexHullEngine). Without it the accessors and apply fail with
// "_engine != NULL" (code 5).
//
// @warning The engine switches vertex colouring off for the rest of a run when a shape
// has neither colours nor an opaque material, and textures off when a shape has no
// texture coordinates; the switches stay in the settings after the run.
// @sa GxConvexHullEngine, GxHullSimplifier
#include "hull/GxConvexHullEngine.h"
#include "toolkit/GxSimplifier.h"

class GxConvexHullSimplifier : public GxTypeDef<GxConvexHullSimplifier, GxSimplifier> {
public:
    static constexpr const char* kTypeName = "GxConvexHullSimplifier";
    static constexpr const char* kTypeGUID = "{10DD100A-2AC8-11D1-9B6B-0080C7BB5997}";
    static constexpr bool kHasFactory = true;

    GxConvexHullSimplifier() = default;
    // A copy has the base defaults and no engine: call initialize() on it.
    GxConvexHullSimplifier(const GxConvexHullSimplifier& o) : GxTypeDef(o) {}

    unsigned initialize();
    unsigned apply(const GxNode& in, GxNode*& out) override;

    unsigned vertexColoring() const;
    unsigned setVertexColoring(unsigned on);
    unsigned preserveTextures() const;
    unsigned setPreserveTextures(unsigned on);
    float collocateEps() const;
    unsigned setCollocateEps(float eps);
    int collocateMaxPts() const;
    unsigned setCollocateMaxPts(int n);
    int spatialGridCells() const;
    unsigned setSpatialGridCells(int n);

    // Statistics of the last run (see GxConvexHullEngine); 0 without an engine.
    int shapesConsidered() const { return m_engine ? m_engine->shapesConsidered() : 0; }
    void setShapesConsidered(int n) {
        if (m_engine) m_engine->setShapesConsidered(n);
    }
    int shapesRemainingCell() const { return m_engine ? m_engine->shapesRemainingCell() : 0; }
    void setShapesRemainingCell(int n) {
        if (m_engine) m_engine->setShapesRemainingCell(n);
    }
    int shapesRemainingHull() const { return m_engine ? m_engine->shapesRemainingHull() : 0; }
    void setShapesRemainingHull(int n) {
        if (m_engine) m_engine->setShapesRemainingHull(n);
    }
    int verticesEliminatedCell() const { return m_engine ? m_engine->verticesEliminatedCell() : 0; }
    void setVerticesEliminatedCell(int n) {
        if (m_engine) m_engine->setVerticesEliminatedCell(n);
    }
    int verticesPreCollocate() const { return m_engine ? m_engine->verticesPreCollocate() : 0; }
    void setVerticesPreCollocate(int n) {
        if (m_engine) m_engine->setVerticesPreCollocate(n);
    }
    int verticesPostCollocate() const { return m_engine ? m_engine->verticesPostCollocate() : 0; }
    void setVerticesPostCollocate(int n) {
        if (m_engine) m_engine->setVerticesPostCollocate(n);
    }

    GxConvexHullEngine* engine() const { return m_engine.get(); }

protected:
    unsigned _applyProperties(GxNode* result);

private:
    bool _hasEngine(const char* accessor) const;

    GxAutoPtr<GxConvexHullEngine> m_engine;
};
