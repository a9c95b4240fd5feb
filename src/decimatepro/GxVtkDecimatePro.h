#pragma once
// GxVtkDecimatePro: a triangle mesh that is decimated progressively, one vertex at a time,
// to a fraction of its triangles, following the DecimatePro scheme (vertex classification,
// removal of vertices in order of an error measure by edge collapse, and optional splitting
// of the mesh along feature edges so that decimation can go on where plain removal stops).
//
// The mesh is a GxMappedTriSet: import(GxTriSet*) appends a triangle set as one part, and
// doexport(GxTriSet&) hands the parts back one per call, in import order. decimate(target,
// achieved) removes triangles until `target` (a fraction of the imported triangles) is
// reached or no vertex can be removed within the error bound; achieved tells the fraction
// reached. Calls with falling targets continue from the current state; a target above what
// was reached changes nothing.
//
// Algorithm in brief. Every vertex is classified from the ring of triangles around it:
// simple (a closed ring without feature edges), boundary, interior edge (two feature edges),
// corner (more), crack tip, edge end (one feature edge), non-manifold, degenerate, or high
// degree (degree() triangles or more). A feature edge is an edge whose two triangles meet at
// more than featureAngle() degrees. Simple, edge-end and crack-tip vertices cost their
// distance to the area-weighted average plane of their ring; interior-edge vertices (and
// boundary vertices when boundaryVertexDeletion() is on) their distance to the line through
// their two feature neighbours. The cheapest vertex is removed by collapsing it onto a ring
// neighbour (the nearest one whose new edges still split the ring's projection cleanly, so no
// triangle folds over); the ring's vertices are then costed again. With splitting on (and
// preserveTopology() off), when no vertex is left within the error bound the mesh is split:
// corners and interior-edge vertices along feature edges sharper than splitAngle(), then, as
// a last resort, any vertex into smaller fans, after which removal continues.
//
// The error bound is maximumError() times the largest extent of the mesh's box (no bound from
// 1e38 on). With accumulateError() on, a removed vertex's error is added to its neighbours'.
// inflectionPointRatio() is kept as a setting; it does not change the result.
//
// Attributes stay per corner: a corner that is moved onto the kept vertex takes that vertex's
// attributes from a removed triangle. Exported parts share positions between the corners of
// one vertex. Triangles are deleted by setting their first index to -1.
//
// Caveats: the working state of a run (queue, rings) belongs to the object, so separate
// meshes can decimate at the same time on separate threads; one mesh is not thread-safe.
// Split vertices are duplicated positions, so a mesh split along its creases exports with
// cracks closed only where later collapses sealed them (the positions still coincide).
//
// Related: GxVtkDecimateProSimplifier (decimates scene graphs with it), GxMappedTriSet,
// GxDecimator (edge-collapse decimation with quadric costs).
#include <vector>

#include "toolkit/GxMappedTriSet.h"
#include "toolkit/GxVec3.h"

class vtkPriorityQueue;
class vtkFloatArray;
class vtkIntArray;
class vtkIdList;

class GxVtkDecimatePro : public GxTypeDef<GxVtkDecimatePro, GxMappedTriSet> {
public:
    static constexpr const char* kTypeName = "GxVtkDecimatePro";
    static constexpr const char* kTypeGUID = "{6B1E2C4A-9D37-4F0B-8E52-3A7C1D9F0E64}";
    static constexpr bool kHasFactory = true;

    // Results of vertex classification.
    enum VertexType {
        SimpleVertex = 1,
        BoundaryVertex = 2,
        InteriorEdgeVertex = 3,
        CornerVertex = 4,
        CrackTipVertex = 5,
        EdgeEndVertex = 6,
        NonManifoldVertex = 7,
        DegenerateVertex = 8,
        HighDegreeVertex = 9
    };
    // How far a run has split the mesh.
    enum SplitState { Unsplit = 0, Split = 1, SplitDegenerate = 2 };
    // The largest ring of triangles evaluated around one vertex.
    static constexpr int kMaxTrisPerVertex = 512;

    GxVtkDecimatePro();
    // Starts from the default settings and copies the mesh (see operator=).
    GxVtkDecimatePro(const GxVtkDecimatePro& o);
    // Copies the mapped set, the parts and the initial triangle count; the settings stay.
    GxVtkDecimatePro& operator=(const GxVtkDecimatePro& o);
    ~GxVtkDecimatePro() override;

    // Appends ts as the next part. Fails (code 1) while an export sequence is under way,
    // code 20 when memory runs out (the mesh is then unchanged).
    unsigned import(GxTriSet* ts);
    // Makes the current live triangles the base of the fractions. ppTS non-null,
    // nTriSets > 0 (code 1).
    unsigned importHook(GxTriSet** ppTS, int nTriSets);
    // Clears `out`, gives it the mesh's bindings and fills it with the live triangles of
    // the next part. After the last part the sequence starts again. Code 5 when there are
    // no parts.
    unsigned doexport(GxTriSet& out);
    // Empties the mesh and its parts; the settings stay.
    void clear() override;

    // Decimates to `targetTrianglePercentage` (0..1) of the imported triangles; achieved is
    // the fraction of them left. Code 5 for a target outside [0, 1].
    unsigned decimate(float targetTrianglePercentage, float& achieved);
    // Removes vertices until at most nTargetTriangle triangles remain or nothing more can be
    // removed; nResult is the number left. Needs 0 < nTargetTriangle < live triangles
    // (code 5) and the vertex-to-triangle lists built.
    unsigned decimateAbsolute(int nTargetTriangle, int& nResult, unsigned firstRun);

    int numParts() const { return vPartTrianglesStartIndex.length() - 1; }
    int numInitialTriangles() const { return nInitialTriangle; }
    int numExistingTriangles() const { return nExistingTriangle; }

    // Settings, stored as given.
    void setMaximumError(float e) { m_maximumError = e; }
    float maximumError() const { return m_maximumError; }
    void setFeatureAngle(float degrees) { m_featureAngle = degrees; }
    float featureAngle() const { return m_featureAngle; }
    void setAccumulateError(unsigned on) { m_accumulateError = on; }
    unsigned accumulateError() const { return m_accumulateError; }
    void setSplitAngle(float degrees) { m_splitAngle = degrees; }
    float splitAngle() const { return m_splitAngle; }
    void setSplitting(unsigned on) { m_splitting = on; }
    unsigned splitting() const { return m_splitting; }
    void setPreSplitMesh(unsigned on) { m_preSplitMesh = on; }
    unsigned preSplitMesh() const { return m_preSplitMesh; }
    void setBoundaryVertexDeletion(unsigned on) { m_boundaryVertexDeletion = on; }
    unsigned boundaryVertexDeletion() const { return m_boundaryVertexDeletion; }
    void setPreserveTopology(unsigned on) { m_preserveTopology = on; }
    unsigned preserveTopology() const { return m_preserveTopology; }
    void setDegree(int degree) { m_degree = degree; }
    int degree() const { return m_degree; }
    void setInflectionPointRatio(float ratio) { m_inflectionPointRatio = ratio; }
    float inflectionPointRatio() const { return m_inflectionPointRatio; }

private:
    // One vertex of the ring around the vertex being evaluated: its id, position and the
    // cosine of the angle between the two triangles that meet at the edge to it (-1 on a
    // boundary edge).
    struct RingVertex {
        int id;
        GxVec3d x;
        double fAngle;
    };
    // One triangle of the ring (between ring vertices i and i+1) and its unit normal.
    struct RingTriangle {
        int id;
        GxVec3d n;
    };
    // Per-run working state.
    struct Work {
        std::vector<RingVertex> V;
        std::vector<RingTriangle> T;
        int nV = 0, nT = 0;
        double tolerance = 0.0;
        double errorBound = 0.0;
        double cosAngle = 1.0;
        int splitState = Unsplit;
        bool split = false;
        int degree = 25;
        GxVec3d X;  // the vertex being evaluated
        GxVec3d normal;  // its ring's average plane
        GxVec3d centre;
        int target = 0;
        int splitDepth = 0;
        bool failed = false;  // a list could not grow: the run stops
    };

    // Mesh accessors.
    int GxMTSGetNumberOfPolys() const { return numTriangles(); }
    // The size of the mesh's box, its diagonal and its largest side.
    GxVec3d GxMTSGetBounds() const;
    double GxMTSGetLength() const;
    double GxMTSGetLargestExtent() const;
    GxVec3d GxMTSGetPoint(int ptId) const;
    void GxMTSGetPointCells(int ptId, int& nCells, const int*& cells) const;
    const int* GxMTSGetCellPoints(int tri) const { return indexList().data() + 3 * tri; }
    // Up to two live triangles other than tri sharing edge (a, b); returns how many there
    // are (2 means two or more).
    int GxMTSGetCellEdgeNeighbors(int tri, int a, int b, int neighbors[2]) const;
    void GxMTSReplaceTriangleVertex(int tri, int oldId, int newId, int attrTri, int attrCorner);
    void GxMTSTriangleDelete(int tri);
    int GxMTSDuplicatePoint(int ptId);

    // Queue.
    unsigned InitializeQueue(int numPts);
    void Insert(int ptId, double error = -1.0);
    int Pop(double& error);
    double DeleteId(int ptId);
    void DeleteQueue();
    void Reset();
    void insertAllPoints();
    int popWithinBound(double& error);

    // Steps.
    int EvaluateVertex(int ptId, int nTris, const int* tris, int fedges[2]);
    int FindSplit(int type, const int fedges[2], int& pt1, int& pt2, int collapseTris[2],
                  int& numCollapseTris);
    int IsValidSplit(int index, int nVerts) const;
    void SplitLoop(int a, int b, int nVerts, int& n1, int* l1, int& n2, int* l2) const;
    int CollapseEdge(int type, int ptId, int collapseId, const int collapseTris[2],
                     int numCollapseTris);
    void SplitVertex(int ptId, int type, int nTris, const int* tris, int insert);
    void SplitMesh();
    void DistributeError(double error);

    // Helpers.
    // Walks the fan of ptId (its triangles `fan`) from startTri across edges to ptId.
    bool walkRing(int ptId, const int* fan, int startTri, int startVertex, int nTris, int& numNei,
                  int& nextVertex);
    // The edge neighbours of tri across (ptId, b), found among ptId's own triangles.
    int fanEdgeNeighbors(int tri, int b, const int* fan, int nFan, int neighbors[2]) const;
    double edgeError(const GxVec3d& a, const GxVec3d& b) const;
    double simpleError() const;
    void moveTrianglesToNewPoint(int ptId, int newId, int firstRing, int endRing);
    void invalidateBrokenTriangles();
    void killAllTriangles();

    int nInitialTriangle = -1;
    int nExistingTriangle = 0;
    float m_maximumError = 10000.0f;
    float m_featureAngle = 25.0f;
    unsigned m_accumulateError = 0;
    float m_splitAngle = 75.0f;
    unsigned m_splitting = 1;
    unsigned m_preSplitMesh = 0;
    unsigned m_boundaryVertexDeletion = 1;
    unsigned m_preserveTopology = 0;
    int m_degree = 25;
    float m_inflectionPointRatio = 10.0f;
    GxVec<int> vPartTrianglesStartIndex;
    int currExportedPartIndex = -1;

    VertPrimsList* m_lists = nullptr;  // the mapped set's lists during a run
    vtkPriorityQueue* m_queue = nullptr;
    vtkFloatArray* m_vertexError = nullptr;
    vtkPriorityQueue* m_edgeLengths = nullptr;
    vtkIdList* m_groupTris = nullptr;
    vtkIdList* m_group = nullptr;
    vtkIntArray* m_exportMap = nullptr;
    Work W;
};
