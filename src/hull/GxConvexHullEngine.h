#pragma once
// GxConvexHullEngine: the convex hull of the triangles of many shapes at once.
//
// convexHull() runs three stages, each cheaper than the next would be:
//  1. a coarse grid (spatialGridCells per axis) over the union of the shape boxes keeps
//     one representative vertex per cell, and an initial hull is built from those;
//  2. the grid cells are classified against that hull (inside, outside, crossing) and
//     every shape, and every vertex in a cell wholly inside, is dropped;
//  3. the surviving vertices are merged by octree collocation (collocateEps,
//     collocateMaxPts) and added to the hull incrementally.
// createTriStripSet() turns the hull into one GxTriStripSet (one triangle per hull facet,
// normal per facet, facing out; colours or texture coordinates per vertex when asked),
// intersectPart() classifies a part against the hull (inside 1, outside 2, crossing 4,
// enclosing 8), and createTriStripSetFromBBox() makes the 12-triangle shape of a box.
//
// The kernel is an incremental hull over a triangulation of the hull's interior: every
// simplex is a former hull facet joined to the vertex that replaced it, and the current
// hull facets close it off. Coordinates are scaled by 1e6 and rounded to integers (held
// in doubles); every orientation test that is too close to call is recomputed after a
// Gram-Schmidt reduction of the lattice vectors with exact-arithmetic scaling: the hull
// is the hull of the rounded points, so points within about 1e-6 of its surface may be
// left off it (they lie on or just inside a facet on the lattice). Vertices
// are inserted quickhull style: each hull facet keeps the input vertices it sees, and the
// farthest of them is inserted next.
//
// Operations return non-zero on success; a failure is recorded in GxErrorState.
//
// @warning Input must be finite with |coordinate| < 4.5e9 (so that the scaled coordinate
// is an exact integer); other input is refused with code 1. All points in one plane give
// "Unable to simplify flat shapes", fewer than three "Degenerate vertex set, ...".
// The engine keeps the triangulation it built last: the root it hands out stays valid
// until the next build, freeTriangulation(root) or the engine's destruction. Every
// simplex is kept until then (interior ones answer the inside test), about 250 bytes
// each. Vertices come from the library's pool, so the library must be initialised
// (GxSimpLib::init) while an engine works.
// @sa GxConvexHullSimplifier, GxConvexHullSimplex, GxConvexHullVertex
#include <cstdint>
#include <memory>
#include <vector>

#include "hull/GxConvexHullNeighbor.h"
#include "hull/GxConvexHullSimplex.h"
#include "hull/GxConvexHullVertexSet.h"
#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxAutoPtrVec.h"
#include "toolkit/GxBBHier.h"
#include "toolkit/GxBox3f.h"
#include "toolkit/GxMatrix4.h"
#include "toolkit/GxPath.h"
#include "toolkit/GxTriIter.h"
#include "toolkit/GxTriStripSet.h"
#include "toolkit/GxTypeDef.h"
#include "toolkit/GxVec.h"
#include "toolkit/GxVec4.h"

class GxConvexHullEngine : public GxTypeDef<GxConvexHullEngine, GxBase> {
public:
    static constexpr const char* kTypeName = "GxConvexHullEngine";
    static constexpr const char* kTypeGUID = "{873A7013-2AC9-11D1-9B6B-0080C7BB5997}";
    static constexpr bool kHasFactory = true;

    // Relative size below which an orientation test is recomputed after a reduction:
    // the double epsilon x 8 x 256 x 8 x 3.01.
    static const double s_fErrMin;
    static const double s_fErrMinSq;
    static const double s_fPrecisionMult;  // 1e6, the coordinate scale
    static const int s_iExactBits;  // 53, the double mantissa width

    // The triangle iterators of the shapes, owned by the list.
    using TriIterList = std::vector<std::unique_ptr<GxTriIter>>;

    // How intersectPart tests a part that is neither inside by its box nor apart.
    enum FilterCriteria { FilterByBox = 0, FilterByVertices = 1 };
    // Bits of the intersectPart result.
    enum PartRelation : std::uint64_t {
        PartInside = 1,
        PartOutside = 2,
        PartCrossing = 4,
        PartEncloses = 8
    };

    // Cell codes of the grid.
    enum CellCode : unsigned char {
        CellEmpty = 0,
        CellTaken = 1,
        CellInside = 2,
        CellOutside = 3,
        CellCrossing = 4,
        CellOutsideSingle = 5
    };

    GxConvexHullEngine();
    GxConvexHullEngine(const GxConvexHullEngine& o);
    GxConvexHullEngine& operator=(const GxConvexHullEngine& o);
    ~GxConvexHullEngine() override;

    // --- Settings -------------------------------------------------------------------
    unsigned vertexColoring() const { return m_vertexColoring; }
    unsigned setVertexColoring(unsigned on) {
        m_vertexColoring = on ? 1 : 0;
        return 1;
    }
    unsigned preserveTextures() const { return m_preserveTextures; }
    unsigned setPreserveTextures(unsigned on) {
        m_preserveTextures = on ? 1 : 0;
        return 1;
    }
    float collocateEps() const { return m_collocateEps; }
    unsigned setCollocateEps(float eps) {
        m_collocateEps = eps;
        return 1;
    }
    int collocateMaxPts() const { return m_collocateMaxPts; }
    unsigned setCollocateMaxPts(int n) {
        m_collocateMaxPts = n;
        return 1;
    }
    int spatialGridCells() const { return m_spatialGridCells; }
    unsigned setSpatialGridCells(int n) {
        m_spatialGridCells = n;
        return 1;
    }

    // --- Statistics of the last convexHull ----------------------------------------------
    int shapesConsidered() const { return m_shapesConsidered; }
    void setShapesConsidered(int n) { m_shapesConsidered = n; }
    int shapesRemainingCell() const { return m_shapesRemainingCell; }
    void setShapesRemainingCell(int n) { m_shapesRemainingCell = n; }
    int shapesRemainingHull() const { return m_shapesRemainingHull; }
    void setShapesRemainingHull(int n) { m_shapesRemainingHull = n; }
    int verticesEliminatedCell() const { return m_verticesEliminatedCell; }
    void setVerticesEliminatedCell(int n) { m_verticesEliminatedCell = n; }
    int verticesPreCollocate() const { return m_verticesPreCollocate; }
    void setVerticesPreCollocate(int n) { m_verticesPreCollocate = n; }
    int verticesPostCollocate() const { return m_verticesPostCollocate; }
    void setVerticesPostCollocate(int n) { m_verticesPostCollocate = n; }

    // --- Pipeline -------------------------------------------------------------------
    // Builds the hull of every triangle of the shapes; the four lists are parallel (a
    // triangle iterator, the material colour with alpha, the world transform, the world
    // box of each shape). An empty iterator list succeeds with a null root. The engine
    // keeps the triangulation (see above).
    unsigned convexHull(GxConvexHullSimplex*& root, const TriIterList& triIterList,
                        const GxAVec<GxVec4f>& materialColorList,
                        const GxVec<GxMatrix4f>& shapeXformList,
                        const GxVec<GxBox3f>& shapeBBoxList);
    // The output shape of a built hull (one reference for the caller); the engine keeps it
    // as its hull shape for intersectPart.
    unsigned createTriStripSet(GxTriStripSet*& shape, GxConvexHullSimplex* root);
    // The 12 triangles of a box (faces -x, +x, -y, +y, -z, +z, two triangles each, every
    // one counter-clockwise seen from outside); null for an empty box.
    static GxAutoPtr<GxTriStripSet> createTriStripSetFromBBox(const GxBox3f& box);
    // Classifies the part at the end of `path` against the hull: a PartRelation bit set,
    // 0 for no answer (empty path, no triangles, a failed step).
    std::uint64_t intersectPart(FilterCriteria criteria, GxPath& path, const GxBox3f& box,
                                const unsigned char* const* const* grid, GxConvexHullSimplex* root);

    unsigned classifyCellWrtConvexHull(unsigned char*** grid, GxConvexHullSimplex* root);
    unsigned newGrid(unsigned char***& grid);
    unsigned deleteGrid(unsigned char*** grid);

    // --- Kernel ---------------------------------------------------------------------
    // Prepares the working state; convexHull calls it first.
    unsigned initialize();
    // The hull of a vertex list (colours and texture coordinates parallel to the positions
    // or empty). A partial triangulation left by a failure is freed by the next build,
    // freeTriangulation or the destructor.
    unsigned initialConvexHull(GxConvexHullSimplex*& root, const GxAVec<GxVec3f>& positions,
                               GxAVec<GxVec3f>& colours, GxAVec<GxVec2f>& textureCoordinates);
    // Inserts the vertices of `set` into a built hull (the set is emptied).
    unsigned addRemainingVertices(GxConvexHullSimplex* root, GxConvexHullVertexSet& set);
    // Whether p lies inside or on the hull.
    unsigned pointInsideConvexHull_public(unsigned& inside, const GxVec3d& p,
                                          GxConvexHullSimplex* root) {
        return pointInsideConvexHull(inside, p, root);
    }
    // Frees the triangulation of root: every simplex the engine made since, reachable or
    // left unlinked by a build that failed halfway. Needs no allocation.
    unsigned freeTriangulation(GxConvexHullSimplex* root);
    unsigned freeStorage();

    // Hull facets reachable from root, in depth-first order (for inspection and output).
    unsigned collectHullFacets(GxConvexHullSimplex* root, GxVec<GxConvexHullSimplex*>& facets);
    int dimension() const { return m_dim; }
    GxTriStripSet* hullShape() const { return m_hullShape.get(); }

protected:
    unsigned pointInsideConvexHull(unsigned& inside, const GxVec3d& p, GxConvexHullSimplex* root);

    unsigned originHull(GxConvexHullSimplex*& root, GxConvexHullVertexSet& set);
    unsigned outOfFlat(unsigned& out, GxConvexHullVertex* vertex);
    unsigned extendSimplices(GxConvexHullVertex* vertex);
    unsigned search(GxConvexHullSimplex*& found, GxConvexHullVertex* vertex);
    unsigned sees(unsigned& visible, GxConvexHullVertex* vertex, GxConvexHullSimplex* simplex);
    unsigned pointVisibleToFacet(unsigned& visible, const double p[3],
                                 GxConvexHullSimplex* simplex);
    unsigned makeFacets(GxConvexHullSimplex* seen, GxConvexHullVertex* vertex);
    unsigned connect();
    unsigned partitionVertices(GxVec<GxConvexHullVertex*>& vertices);
    unsigned intersectWithHull(GxConvexHullSimplex* facet);
    unsigned quickhull(unsigned& changed);
    unsigned getBasisSede(GxConvexHullSimplex* s);
    unsigned getNormalSede(GxConvexHullSimplex* s);

private:
    // A ridge of a new facet that contains the inserted vertex, keyed by its other vertex
    // (null in the plane, where a ridge is the inserted vertex alone).
    struct RidgeEnd {
        const GxConvexHullVertex* key;
        GxConvexHullSimplex* facet;
        int record;
    };

    unsigned _visibility(unsigned& visible, double& distance, const double p[3],
                         GxConvexHullSimplex* s);
    unsigned _reduce(GxConvexHullBasis& b, const double p[3], GxConvexHullSimplex* s, int k);
    unsigned _reduceInner(GxConvexHullBasis& v, GxConvexHullSimplex* s, int k);
    double _scaleFactor(GxConvexHullBasis& v, GxConvexHullSimplex* s, int k, int j);
    unsigned _walkTriangulation(GxConvexHullSimplex*& found, const double p[3],
                                GxConvexHullSimplex* root, GxConvexHullVertex* vertex);
    unsigned _runQuickhull();
    unsigned _addToOutsideSet(GxConvexHullSimplex* facet, GxConvexHullVertex* v);
    unsigned _locateFacet(GxConvexHullSimplex*& found, GxConvexHullVertex* v,
                          GxConvexHullSimplex*& hint);
    unsigned _facetAroundVertices(GxConvexHullSimplex*& found, GxConvexHullVertex* v,
                                  GxConvexHullSimplex* f);
    unsigned _scanFacets(GxConvexHullSimplex*& found, GxConvexHullVertex* v,
                         GxConvexHullSimplex* root);
    unsigned _makeVertex(GxConvexHullVertex*& v, const GxVec3f& p, const GxVec3f& c,
                         const GxVec2f& t, const char* method, const char* allocation);
    void _releaseKernel();
    // A new simplex (a copy of `from` when given) on the engine's list; null when the
    // allocation fails (nothing recorded).
    GxConvexHullSimplex* _newSimplex(const GxConvexHullSimplex* from = nullptr);
    // Takes `s` off the list and deletes it.
    void _deleteSimplex(GxConvexHullSimplex* s);

    // Pipeline steps (GxConvexHullEnginePipeline.cpp).
    unsigned _computeCellID(int cell[3], const GxVec3f& p) const;
    void _clampedCell(int cell[3], const GxVec3f& p) const;
    unsigned _populateGrid(unsigned char*** grid, GxAVec<GxVec3f>& positions,
                           GxAVec<GxVec3f>& colours, GxAVec<GxVec2f>& texCoords,
                           const TriIterList& triIterList, const GxAVec<GxVec4f>& materialColorList,
                           const GxVec<GxMatrix4f>& shapeXformList,
                           const GxVec<GxBox3f>& shapeBBoxList);
    unsigned _extractVertices(GxAVec<GxVec3f>& positions, GxAVec<GxVec3f>* colours,
                              GxAVec<GxVec2f>* texCoords, GxTriIter* triIter,
                              const GxMatrix4f& xform, unsigned char*** grid);
    unsigned _createVertexList(GxAVec<GxVec3f>& positions, GxAVec<GxVec3f>& colours,
                               GxAVec<GxVec2f>& texCoords, unsigned char*** grid,
                               GxConvexHullSimplex* root, const TriIterList& triIterList,
                               const GxAVec<GxVec4f>& materialColorList,
                               const GxVec<GxMatrix4f>& shapeXformList,
                               const GxVec<GxBox3f>& shapeBBoxList);
    unsigned _collocateRemainingVertices(GxAVec<GxVec3f>& positions, GxAVec<GxVec3f>& colours,
                                         GxAVec<GxVec2f>& texCoords, int& numDistinct);
    bool _boxCellsAllCode(const unsigned char* const* const* grid, const GxBox3f& box,
                          unsigned char code) const;
    unsigned _bBoxInsideConvexHull(unsigned& inside, const GxBox3f& box, GxConvexHullSimplex* root);
    unsigned _newLayer(unsigned*& layer);
    void _deleteLayer(unsigned* layer);
    void _setGridGeometry(const GxBox3f& box);

    // Output steps (GxConvexHullEngineOutput.cpp).
    std::uint64_t _intersectShape(FilterCriteria criteria, GxPath& path, const GxBox3f& box,
                                  const unsigned char* const* const* grid,
                                  GxConvexHullSimplex* root);
    unsigned _exactTest(std::uint64_t& result, const GxBBHier& partHier,
                        const GxMatrix4f& partXform, const GxBox3f& box);
    unsigned _computeHullCentroid(GxVec3f& c) const;
    unsigned isShapeEncloseHull(unsigned& encloses, const GxBBHier& partHier,
                                const GxMatrix4f& partXform, const GxVec3f& centroid,
                                float tolerance);

    // Settings and statistics.
    unsigned m_vertexColoring = 0;
    unsigned m_preserveTextures = 1;
    float m_collocateEps = 1.0e-8f;
    int m_collocateMaxPts = 8;
    int m_spatialGridCells = 10;
    int m_shapesConsidered = 0;
    int m_shapesRemainingCell = 0;
    int m_shapesRemainingHull = 0;
    int m_verticesEliminatedCell = 0;
    int m_verticesPreCollocate = 0;
    int m_verticesPostCollocate = 0;

    // Grid geometry of the current run.
    float m_gridMin[3] = {0, 0, 0};
    float m_gridMax[3] = {0, 0, 0};
    float m_cellSize[3] = {0, 0, 0};
    float m_invCellSize[3] = {0, 0, 0};

    // Hull output state.
    GxAutoPtr<GxTriStripSet> m_hullShape;
    GxAutoPtr<GxBBHier> m_hullHier;

    // Kernel working state.
    GxConvexHullSimplex* m_root = nullptr;
    GxConvexHullSimplex* m_owned = nullptr;  // head of the list of every live simplex
    std::unique_ptr<GxConvexHullNeighbor> m_pNeigh;
    GxConvexHullBasis* m_sedeBasis = nullptr;
    GxConvexHullBasis* m_seesBasis = nullptr;
    int m_dim = 0;
    int m_stamp = 0;
    int m_stamp2 = 0;
    int m_lscale = 0;
    double m_maxScale = 0.0;
    double m_ldetBound = 0.0;
    double m_sb = 0.0;
    GxVec<GxConvexHullSimplex*> m_stack;
    GxVec<GxConvexHullSimplex*> m_visible;  // facets replaced by the vertex being inserted
    GxVec<GxConvexHullSimplex*> m_newFacets;  // the facets that replace them
    GxVec<GxConvexHullSimplex*> m_pending;  // hull facets whose outside set may be non-empty
    GxVec<GxConvexHullVertex*> m_moving;  // vertices being redistributed
    GxVec<RidgeEnd> m_ridgeEnds;
    double m_centre[3] = {0, 0, 0};  // a point inside the hull (hull coordinates)
};
