/*
 * Reduces a triangle mesh, imported as one or more parts, by repeatedly taking the vertex whose
 * removal costs least and collapsing it onto a ring neighbour, then exports each part as a compact
 * triangle set. Triangles live in the inherited index list as three vertex ids each, and a
 * negative first id marks a deleted one; per-corner normals, texture coordinates and colours sit
 * at the same offsets. The per-vertex triangle lists in m_lists mirror that index list, and edits
 * go through the GxMTS helpers so both stay in step. The working ring in W is rewritten by every
 * EvaluateVertex call, so callers copy what they still need before calling Insert again. import is
 * refused while an export pass is part way, so doexport should be called until its cursor returns
 * to -1.
 */
#include "decimatepro/GxVtkDecimatePro.h"

#include <vtkFloatArray.h>
#include <vtkIdList.h>
#include <vtkIntArray.h>
#include <vtkPriorityQueue.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "toolkit/GxBox3f.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxPlatform.h"

namespace {

const char* const kModule = "VtkDecimatePro";

// Errors at or above this mark a vertex that could not be removed ("recycled").
constexpr double kRecycleError = 1.0e38;
constexpr double kPi = 3.14159265358979323846;
// Pieces of a split vertex are costed again, which may split them again; this bounds it.
constexpr int kMaxSplitDepth = 32;

double cosDegrees(double degrees) { return std::cos(degrees * kPi / 180.0); }

GxVec3d toDouble(const GxVec3f& p) { return GxVec3d(p); }

}  // namespace

// ---------------------------------------------------------------------------------------
// Construction

GxVtkDecimatePro::GxVtkDecimatePro() {
    // Room for a full ring plus the vertex a walk appends after its last triangle; walkRing stops
    // before a fan exceeds kMaxTrisPerVertex triangles, so these buffers are not overrun.
    W.V.resize(kMaxTrisPerVertex + 2);
    W.T.resize(kMaxTrisPerVertex + 2);
    // Part offsets in index-list entries: a leading 0, then one end offset per imported part, so
    // part k spans [s[k], s[k+1]) and there are length-1 parts.
    vPartTrianglesStartIndex.append(0);
}

// Delegating first sizes the working buffers before the assignment fills in the mesh.
GxVtkDecimatePro::GxVtkDecimatePro(const GxVtkDecimatePro& o) : GxVtkDecimatePro() { *this = o; }

GxVtkDecimatePro& GxVtkDecimatePro::operator=(const GxVtkDecimatePro& o) {
    if (this == &o) return *this;
    // The part list is copied into a local first, so a failed copy leaves this object unchanged.
    GxVec<int> parts;
    if (!parts.copyFrom(o.vPartTrianglesStartIndex)) return *this;
    GxMappedTriSet::operator=(o);
    if (indexList().length() != o.indexList().length()) return *this;  // the copy failed
    // The parts are swapped in only after the base copy succeeded, so part offsets and index list
    // stay consistent.
    vPartTrianglesStartIndex.swap(parts);
    nInitialTriangle = o.nInitialTriangle;
    nExistingTriangle = o.nExistingTriangle;
    // An export pass in progress on the source is not carried over; the copy starts with no pass
    // running.
    currExportedPartIndex = -1;
    return *this;
}

GxVtkDecimatePro::~GxVtkDecimatePro() {
    // Each VTK helper is created lazily, so only the ones that exist are released with Delete.
    DeleteQueue();
    if (m_edgeLengths) m_edgeLengths->Delete();
    if (m_groupTris) m_groupTris->Delete();
    if (m_group) m_group->Delete();
    if (m_exportMap) m_exportMap->Delete();
    if (m_vertexError) m_vertexError->Delete();
}

void GxVtkDecimatePro::clear() {
    // A non-positive initial count makes decimate's reported fraction 0 until something is
    // imported.
    nInitialTriangle = -1;
    nExistingTriangle = 0;
    GxMappedTriSet::clear();
    vPartTrianglesStartIndex.clear();
    vPartTrianglesStartIndex.append(0);
    currExportedPartIndex = -1;
}

// ---------------------------------------------------------------------------------------
// Import and export

unsigned GxVtkDecimatePro::import(GxTriSet* ts) {
    // Refused mid-export: doexport walks the part list with its cursor and the list must not grow
    // until the cursor is back at -1.
    if (currExportedPartIndex != -1)
        return GxErrorState::fail(kModule, "import(GxTriSet*)", "this->currExportedPartIndex == -1",
                                  1);
    if (!ts) return GxErrorState::fail(kModule, "import(GxTriSet*)", "ts != NULL", 1);
    // Space for the new end offset is reserved before the mesh is imported, so the append below
    // cannot fail once the triangles are already in.
    if (!vPartTrianglesStartIndex.preallocate(vPartTrianglesStartIndex.length() + 1))
        return GxErrorState::passOn();
    if (!GxTriSet::import(*ts)) return GxErrorState::passOn();
    // The current index length becomes the new part's end offset.
    vPartTrianglesStartIndex.append(indexList().length());
    // Both counts cover all parts. Example: 600 existing triangles plus a 400-triangle import set
    // both to 1000, so the next percentage is measured against the whole mesh.
    nInitialTriangle = nExistingTriangle = indexList().length() / 3;
    return 1;
}

unsigned GxVtkDecimatePro::importHook(GxTriSet** ppTS, int nTriSets) {
    if (!ppTS) return GxErrorState::fail("GxDec", "importHook", "ppTS != NULL", 1);
    if (nTriSets <= 0) return GxErrorState::fail("GxDec", "importHook", "nTriSets > 0", 1);
    // Rebases the starting count on the triangles that remain, so the next decimate percentage is
    // a fraction of the present mesh.
    nInitialTriangle = nExistingTriangle;
    return 1;
}

unsigned GxVtkDecimatePro::doexport(GxTriSet& out) {
    // -1 means no pass is running; the first call of a pass starts at part 0.
    if (currExportedPartIndex == -1) currExportedPartIndex = 0;
    // With n parts the list has n+1 entries, so valid cursors run from 0 to length-2. Example: two
    // parts give {0, a, b} and cursors 0 and 1; with no parts every call fails and resets the
    // cursor.
    if (!(currExportedPartIndex <= vPartTrianglesStartIndex.length() - 2)) {
        currExportedPartIndex = -1;
        return GxErrorState::fail(kModule, "doexport( GxTriSet& )",
                                  "currExportedPartIndex <= vPartTrianglesStartIndex.length()-2",
                                  5);
    }
    // first and end are index-list offsets, so they step in threes.
    const int first = vPartTrianglesStartIndex[currExportedPartIndex];
    const int end = vPartTrianglesStartIndex[currExportedPartIndex + 1];
    const int numPts = vertexList().length();

    out.clear();
    unsigned normals = 0, texCoords = 0, colors = 0;
    // The output gets the same attribute kinds as this mesh.
    bindings(normals, texCoords, colors);
    try {
        // Maps mesh vertex ids to output ids, with -1 for vertices not yet seen in this part; the
        // array is kept between calls and refilled over the whole vertex list each time. VTK
        // reports allocation failure by throwing, hence the catch.
        if (!m_exportMap) m_exportMap = vtkIntArray::New();
        m_exportMap->SetNumberOfValues(numPts);
        m_exportMap->FillValue(-1);
    } catch (const std::bad_alloc&) {
        return GxErrorState::fail(kModule, "doexport( GxTriSet& )",
                                  "Allocation failed: exportMap->SetNumberOfValues(numPts)", 20);
    }
    // First pass numbers each vertex of a live triangle in first-seen order. Example: live
    // triangles (5,7,9) and (7,9,2) give 5→0, 7→1, 9→2, 2→3, so used is 4 and live is 2.
    int live = 0, used = 0;
    const GxVec<int>& idx = indexList();
    for (int k = first; k < end; k += 3) {
        if (idx[k] < 0) continue;
        ++live;
        for (int c = 0; c < 3; ++c) {
            int& slot = *m_exportMap->GetPointer(idx[k + c]);
            if (slot < 0) slot = used++;
        }
    }
    // Output storage is sized before copying; on any failure out is emptied and the pass is
    // abandoned.
    if (!out.setBindings(normals, texCoords, colors) || !out.vertexList().setLength(used) ||
        !out.indexList().preallocate(3 * live) ||
        (normals && !out.normalVecList().preallocate(3 * live)) ||
        (texCoords && !out.texCoordList().preallocate(3 * live)) ||
        (colors && !out.colorList().preallocate(3 * live))) {
        out.clear();
        currExportedPartIndex = -1;
        return GxErrorState::passOn();
    }
    // Second pass writes each vertex to its mapped slot, repeatedly for shared ones, and copies
    // per-corner attributes from the same offset k+c as the index.
    for (int k = first; k < end; k += 3) {
        if (idx[k] < 0) continue;
        for (int c = 0; c < 3; ++c) {
            const int v = idx[k + c];
            const int mapped = m_exportMap->GetValue(v);
            out.vertexList()[mapped] = vertexList()[v];
            out.indexList().append(mapped);
            if (normals) out.normalVecList().append(normalVecList()[k + c]);
            if (texCoords) out.texCoordList().append(texCoordList()[k + c]);
            if (colors) out.colorList().append(colorList()[k + c]);
        }
    }
    // After the last part the cursor drops back to -1, so the next call starts a new pass at part
    // 0.
    ++currExportedPartIndex;
    if (currExportedPartIndex > vPartTrianglesStartIndex.length() - 2) currExportedPartIndex = -1;
    return 1;
}

// ---------------------------------------------------------------------------------------
// Decimation entry points

void GxVtkDecimatePro::killAllTriangles() {
    // All three entries are overwritten, so no vertex stays referenced by any triangle.
    for (int& i : indexList()) i = -1;
    nExistingTriangle = 0;
}

// Marks deleted any live triangle with an index out of range or repeated; only the first index is
// overwritten, which is the deletion mark tested elsewhere. Counts are not adjusted here; decimate
// recounts afterwards.
void GxVtkDecimatePro::invalidateBrokenTriangles() {
    GxVec<int>& idx = indexList();
    const int numPts = vertexList().length();
    for (int t = 0; t < numTriangles(); ++t) {
        const int a = idx[3 * t], b = idx[3 * t + 1], c = idx[3 * t + 2];
        if (a < 0) continue;
        if (b < 0 || c < 0 || a >= numPts || b >= numPts || c >= numPts || a == b || b == c ||
            a == c)
            idx[3 * t] = -1;
    }
}

// Reduces the live triangle count to a fraction of nInitialTriangle and reports the fraction
// reached in achieved. Example: 1000 initial triangles and 0.3 ask for 300; if 250 already remain,
// nothing is done and achieved is 0.25.
unsigned GxVtkDecimatePro::decimate(float targetTrianglePercentage, float& achieved) {
    if (!((targetTrianglePercentage >= 0.0f) && (targetTrianglePercentage <= 1.0f)))
        return GxErrorState::fail(
            kModule, "decimate",
            "(targetTrianglePercentage >= 0.0) && (targetTrianglePercentage <= 1.0)", 5);
    // The fraction is against nInitialTriangle and is 0 when that count is not positive.
    auto fraction = [&] {
        return nInitialTriangle > 0 ? float(nExistingTriangle) / float(nInitialTriangle) : 0.0f;
    };
    if (nExistingTriangle <= 0) {
        achieved = fraction();
        return 1;
    }
    // Truncates: 0.0004 of 1000 triangles is 0.4, so the target becomes 0 and every triangle is
    // deleted below.
    int nTarget = int(float(nInitialTriangle) * targetTrianglePercentage);
    if (nTarget >= nExistingTriangle) {
        achieved = fraction();
        return 1;
    }
    if (nTarget < 1) {
        killAllTriangles();
        achieved = 0.0f;
        return 1;
    }
    // A first run is one where nothing has been removed since import: both counts still equal the
    // index list's triangle count.
    const bool firstRun =
        nInitialTriangle == indexList().length() / 3 && nExistingTriangle == nInitialTriangle;
    if (firstRun) {
        // Triangles already invalid (welded away, broken indices) do not count.
        invalidateBrokenTriangles();
        // Baseline and target are recomputed from the triangles still valid, so the percentage
        // refers to the usable mesh.
        nInitialTriangle = numValidAtoms();
        nExistingTriangle = nInitialTriangle;
        nTarget = int(float(nInitialTriangle) * targetTrianglePercentage);
        if (nTarget >= nExistingTriangle || nTarget < 1) {
            if (nTarget < 1) killAllTriangles();
            achieved = fraction();
            return 1;
        }
    }
    // The per-vertex triangle lists must be built before decimateAbsolute fetches them into
    // m_lists.
    if (!buildVertPrims()) return GxErrorState::passOn();
    int nResult = nExistingTriangle;
    const unsigned ok = decimateAbsolute(nTarget, nResult, firstRun ? 1u : 0u);
    achieved = fraction();
    if (!ok) return GxErrorState::passOn();
    return 1;
}

// Collapses vertices in order of rising cost until at most nTargetTriangle remain, the queue runs
// out within the error bound, or an allocation fails. A collapse removes one or two triangles, so
// the result can end one below the target.
unsigned GxVtkDecimatePro::decimateAbsolute(int nTargetTriangle, int& nResult, unsigned firstRun) {
    (void)firstRun;
    if (!((nTargetTriangle > 0) && (nTargetTriangle < nExistingTriangle)))
        return GxErrorState::fail(kModule, "decimateAbsolute",
                                  "(nTargetTriangle > 0 ) && (nTargetTriangle < nExistingTriangle)",
                                  5);
    if (!getVertPrimsList(m_lists)) return GxErrorState::passOn();

    const double maxExtent = GxMTSGetLargestExtent();
    // A maximum error at or above kRecycleError leaves the bound unlimited; otherwise it scales
    // with the largest box side. Example: 0.01 on a 200-unit box gives a bound of 2.
    W.errorBound = double(m_maximumError) >= kRecycleError ? kRecycleError
                                                           : double(m_maximumError) * maxExtent;
    // Distances under 1e-5 of the box diagonal count as zero, e.g. 0.001 for a 100-unit diagonal;
    // IsValidSplit and Insert use it.
    W.tolerance = 1.0e-05 * GxMTSGetLength();
    W.cosAngle = cosDegrees(m_featureAngle);
    // Splitting duplicates vertices and so changes topology; it is off whenever topology must be
    // preserved.
    W.split = m_splitting && !m_preserveTopology;
    W.splitState = Unsplit;
    W.degree = m_degree;
    W.target = nTargetTriangle;
    W.failed = false;

    const int numPts = vertexList().length();
    // VTK allocations throw bad_alloc; the catch turns that into W.failed so the queue is still
    // released below.
    try {
        if (!InitializeQueue(numPts)) return GxErrorState::passOn();
        // Accumulated error starts at zero for every vertex and grows as neighbours are removed.
        if (m_accumulateError) {
            if (!m_vertexError) m_vertexError = vtkFloatArray::New();
            m_vertexError->Allocate(numPts, numPts / 4 + 1);
            m_vertexError->SetNumberOfValues(numPts);
            m_vertexError->FillValue(0.0f);
        }
        // Pre-splitting runs before any cost is computed, so the copies it creates are queued by
        // insertAllPoints.
        if (W.split && m_preSplitMesh) {
            W.splitState = Split;
            SplitMesh();
        }
        insertAllPoints();

        double error = 0.0;
        int ptId = -1;
        // Pop may also move to the next split state, which edits the mesh and refills the queue
        // before returning.
        while (!W.failed && nExistingTriangle > nTargetTriangle && (ptId = Pop(error)) >= 0) {
            // EvaluateVertex measures the ring relative to W.X, so it is set first.
            W.X = GxMTSGetPoint(ptId);
            int nCells = 0;
            const int* cells = nullptr;
            GxMTSGetPointCells(ptId, nCells, cells);
            // A vertex with no triangles has nothing to collapse.
            if (nCells <= 0) continue;
            int fedges[2] = {-1, -1};
            const int type = EvaluateVertex(ptId, nCells, cells, fedges);
            int pt1 = -1, pt2 = -1, collapseTris[2] = {-1, -1}, numCollapseTris = 0;
            const int collapseId = FindSplit(type, fedges, pt1, pt2, collapseTris, numCollapseTris);
            // No valid target: kRecycleError drops the vertex from the queue, or splits it in the
            // SplitDegenerate state; a later state change re-queues it through insertAllPoints.
            if (collapseId < 0) {
                Insert(ptId, kRecycleError);
                continue;
            }
            // Must run before CollapseEdge, while W.V still holds this vertex's ring.
            if (m_accumulateError) DistributeError(error);
            // The count drops by the one or two triangles that shared the collapsed edge.
            nExistingTriangle -=
                CollapseEdge(type, ptId, collapseId, collapseTris, numCollapseTris);
        }
    } catch (const std::bad_alloc&) {
        W.failed = true;
    }
    DeleteQueue();
    nResult = nExistingTriangle;
    if (W.failed) {
        // The index list is consistent; the vertex lists are rebuilt by the next run.
        _indicesChanged();
        return GxErrorState::fail(kModule, "decimateAbsolute", "Allocation failed: working lists",
                                  20);
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
// Mesh accessors

GxVec3d GxVtkDecimatePro::GxMTSGetBounds() const {
    // Returns the box size per axis (hi minus lo), not its corners; an empty vertex list gives a
    // default vector.
    if (vertexList().isEmpty()) return GxVec3d();
    GxBox3f box;
    for (const GxVec3f& p : vertexList()) box.extendBy(p);
    GxVec3f lo, hi;
    box.bounds(lo, hi);
    return toDouble(hi - lo);
}

// Box diagonal length, the scale for W.tolerance.
double GxVtkDecimatePro::GxMTSGetLength() const { return GxMTSGetBounds().length(); }

// Largest box side, the scale for the error bound.
double GxVtkDecimatePro::GxMTSGetLargestExtent() const {
    const GxVec3d size = GxMTSGetBounds();
    return std::max({size[0], size[1], size[2]});
}

GxVec3d GxVtkDecimatePro::GxMTSGetPoint(int ptId) const { return toDouble(vertexList()[ptId]); }

// Returns a pointer into this object's own list for the vertex; no copy is made.
void GxVtkDecimatePro::GxMTSGetPointCells(int ptId, int& nCells, const int*& cells) const {
    const GxOrderedVec<int>& l = (*m_lists)[ptId];
    nCells = l.length();
    cells = l.data();
}

// Finds up to two triangles other than tri holding both a and b by scanning the shorter vertex
// list; 1 means the edge is manifold there, and since the scan stops at the second hit, 2 means
// two or more.
int GxVtkDecimatePro::GxMTSGetCellEdgeNeighbors(int tri, int a, int b, int neighbors[2]) const {
    int nA = 0, nB = 0;
    const int *cellsA = nullptr, *cellsB = nullptr;
    GxMTSGetPointCells(a, nA, cellsA);
    GxMTSGetPointCells(b, nB, cellsB);
    // Walk the shorter list, look for the other vertex in each candidate.
    const int* walk = nA <= nB ? cellsA : cellsB;
    const int n = nA <= nB ? nA : nB;
    const int other = nA <= nB ? b : a;
    int found = 0;
    for (int i = 0; i < n; ++i) {
        const int t = walk[i];
        if (t == tri) continue;
        const int* p = GxMTSGetCellPoints(t);
        if (p[0] == other || p[1] == other || p[2] == other) {
            if (found < 2) neighbors[found] = t;
            if (++found == 2) break;
        }
    }
    return found;
}

// Replaces the first corner of tri equal to oldId, optionally copying attributes from corner
// attrCorner of attrTri, then moves tri from oldId's list to newId's; the removal runs even if no
// corner matched. A failed insert sets W.failed, which ends the collapse loop.
void GxVtkDecimatePro::GxMTSReplaceTriangleVertex(int tri, int oldId, int newId, int attrTri,
                                                  int attrCorner) {
    VertPrimsList* lists = m_lists;
    GxVec<int>& idx = indexList();
    for (int c = 0; c < 3; ++c) {
        if (idx[3 * tri + c] != oldId) continue;
        idx[3 * tri + c] = newId;
        if (attrTri >= 0) {
            const int from = 3 * attrTri + attrCorner, to = 3 * tri + c;
            if (hasNormals()) normalVecList()[to] = normalVecList()[from];
            if (hasTexCoords()) texCoordList()[to] = texCoordList()[from];
            if (hasColors()) colorList()[to] = colorList()[from];
        }
        // Only the first matching corner changes.
        break;
    }
    (*lists)[oldId].remove(tri);
    if (!(*lists)[newId].insert(tri)) W.failed = true;
}

// Detaches tri from each corner's list, then marks it deleted by its first index only; the other
// two indices are left in place.
void GxVtkDecimatePro::GxMTSTriangleDelete(int tri) {
    VertPrimsList* lists = m_lists;
    GxVec<int>& idx = indexList();
    for (int c = 0; c < 3; ++c) {
        const int v = idx[3 * tri + c];
        if ((*lists)[v].contains(tri)) (*lists)[v].remove(tri);
    }
    idx[3 * tri] = -1;
}

// Appends a copy of the position and an empty triangle list, removing the vertex again if the list
// append fails so both lengths match; the copy inherits the accumulated error. Returns the new id,
// or -1 with W.failed set.
int GxVtkDecimatePro::GxMTSDuplicatePoint(int ptId) {
    VertPrimsList* lists = m_lists;
    const GxVec3f p = vertexList()[ptId];
    if (!vertexList().append(p)) {
        W.failed = true;
        return -1;
    }
    if (!lists->append(GxOrderedVec<int>())) {
        vertexList().removeLast();
        W.failed = true;
        return -1;
    }
    const int id = vertexList().length() - 1;
    if (m_accumulateError && m_vertexError)
        m_vertexError->InsertValue(id, m_vertexError->GetValue(ptId));
    return id;
}

// ---------------------------------------------------------------------------------------
// Queue

unsigned GxVtkDecimatePro::InitializeQueue(int numPts) {
    DeleteQueue();
    // Splitting adds vertices, so the queue gets 25% headroom: 1000 points reserve 1250.
    if (W.split) numPts = int(double(numPts) * 1.25);
    m_queue = vtkPriorityQueue::New();
    m_queue->Allocate(std::max(numPts, 1), std::max(numPts / 4, 1));
    // These helpers are created once and reused by later runs.
    if (!m_edgeLengths) {
        m_edgeLengths = vtkPriorityQueue::New();
        m_edgeLengths->Allocate(kMaxTrisPerVertex + 2, kMaxTrisPerVertex);
    }
    if (!m_groupTris) {
        m_groupTris = vtkIdList::New();
        m_groupTris->Allocate(kMaxTrisPerVertex, 1000);
    }
    if (!m_group) {
        m_group = vtkIdList::New();
        m_group->Allocate(kMaxTrisPerVertex, 1000);
    }
    return 1;
}

void GxVtkDecimatePro::DeleteQueue() {
    if (m_queue) m_queue->Delete();
    m_queue = nullptr;
}

void GxVtkDecimatePro::Reset() {
    if (m_queue) m_queue->Reset();
}

double GxVtkDecimatePro::DeleteId(int ptId) { return m_queue->DeleteId(ptId); }

// Distance from the vertex to the ring's average plane, with W.normal unit length. Example: normal
// (0,0,1), centre at z 0.5 and vertex at z 0.8 give 0.3.
double GxVtkDecimatePro::simpleError() const { return std::fabs(W.normal.dot(W.X - W.centre)); }

double GxVtkDecimatePro::edgeError(const GxVec3d& a, const GxVec3d& b) const {
    // Distance of the vertex to the line through a and b.
    const GxVec3d d = b - a;
    const double len2 = d.length2();
    const GxVec3d ax = W.X - a;
    // Coincident endpoints fall back to the distance to a.
    if (len2 <= 0.0) return ax.length();
    // |ax × d| / |d|. Example: a (0,0,0), b (2,0,0), X (1,1,0) give |(0,0,-2)| / 2 = 1.
    return ax.cross(d).length() / std::sqrt(len2);
}

// Queues ptId by cost. An error below -tolerance asks for the cost to be computed from the current
// ring; one at or above kRecycleError marks a vertex that cannot collapse; any other value is
// queued as given. Accumulated error, when enabled, is added to whatever is queued.
void GxVtkDecimatePro::Insert(int ptId, double error) {
    if (error < -W.tolerance) {
        int nCells = 0;
        const int* cells = nullptr;
        GxMTSGetPointCells(ptId, nCells, cells);
        if (nCells <= 0) return;
        W.X = GxMTSGetPoint(ptId);
        int fedges[2] = {-1, -1};
        const int type = EvaluateVertex(ptId, nCells, cells, fedges);
        // Vertices that may collapse onto any neighbour cost their distance to the average plane.
        if (type == SimpleVertex || type == EdgeEndVertex || type == CrackTipVertex) {
            error = simpleError();
        } else if (type == InteriorEdgeVertex ||
                   (type == BoundaryVertex && m_boundaryVertexDeletion)) {
            // For a single triangle the two feature neighbours are its other corners.
            error = edgeError(W.V[fedges[0]].x, W.V[fedges[1]].x);
        } else {
            // Remaining types (corner, non-manifold, high degree, degenerate, boundary without
            // deletion) are not queued; once splitting has started, non-degenerate ones are split
            // and their pieces queued.
            if (W.splitState == Split && type != DegenerateVertex)
                SplitVertex(ptId, type, nCells, cells, 1);
            return;
        }
    } else if (error >= kRecycleError) {
        // A vertex that could not be removed: split it in the last state, else drop it.
        if (W.splitState == SplitDegenerate) {
            int nCells = 0;
            const int* cells = nullptr;
            GxMTSGetPointCells(ptId, nCells, cells);
            if (nCells > 0) {
                W.X = GxMTSGetPoint(ptId);
                int fedges[2] = {-1, -1};
                const int type = EvaluateVertex(ptId, nCells, cells, fedges);
                SplitVertex(ptId, type, nCells, cells, 1);
            }
        }
        return;
    }
    // Ids past the error array's length get no accumulated error.
    if (m_accumulateError && m_vertexError && ptId < m_vertexError->GetNumberOfValues())
        error += m_vertexError->GetValue(ptId);
    m_queue->Insert(error, ptId);
}

void GxVtkDecimatePro::insertAllPoints() {
    const int numPts = vertexList().length();
    for (int i = 0; i < numPts && !W.failed; ++i) Insert(i);
}

// Pops the cheapest vertex. The queue is ordered by cost, so once the cheapest exceeds the bound
// every remaining entry does too and the queue is emptied.
int GxVtkDecimatePro::popWithinBound(double& error) {
    const int ptId = int(m_queue->Pop(0, error));
    if (ptId < 0) return -1;
    if (error <= W.errorBound) return ptId;
    m_queue->Reset();
    return -1;
}

// When nothing is left within the bound and triangles must still go, moves on one state at a time:
// Unsplit to Split splits the mesh at the split angle and re-queues every vertex; then
// SplitDegenerate re-queues again, and vertices that still cannot collapse are split by Insert.
// Returns -1 once no state is left.
int GxVtkDecimatePro::Pop(double& error) {
    int ptId = popWithinBound(error);
    if (ptId >= 0) return ptId;
    const bool more = nExistingTriangle > W.target;
    if (more && W.split && W.splitState == Unsplit) {
        W.splitState = Split;
        SplitMesh();
        W.cosAngle = cosDegrees(m_splitAngle);
        insertAllPoints();
        if ((ptId = popWithinBound(error)) >= 0) return ptId;
    }
    if (more && W.split && W.splitState != SplitDegenerate) {
        W.splitState = SplitDegenerate;
        insertAllPoints();
        if ((ptId = popWithinBound(error)) >= 0) return ptId;
    }
    return -1;
}

// ---------------------------------------------------------------------------------------
// Vertex classification

int GxVtkDecimatePro::fanEdgeNeighbors(int tri, int b, const int* fan, int nFan,
                                       int neighbors[2]) const {
    // Searches only the given fan, whose triangles all hold the centre vertex, so matching b alone
    // finds triangles on the edge to b; stops at two.
    int found = 0;
    for (int i = 0; i < nFan; ++i) {
        const int t = fan[i];
        if (t == tri) continue;
        const int* p = GxMTSGetCellPoints(t);
        if (p[0] == b || p[1] == b || p[2] == b) {
            neighbors[found] = t;
            if (++found == 2) break;
        }
    }
    return found;
}

// Walks the fan from the edge to startVertex, filling W.V with ring vertices and W.T with
// triangles so that T[i] lies between V[i] and V[i+1]. Stops on returning to startVertex, at an
// edge with no further triangle (numNei 0, a boundary) or with several (non-manifold). Returns
// false for a fan too large for the buffers or a triangle not on the current edge.
bool GxVtkDecimatePro::walkRing(int ptId, const int* fan, int startTri, int startVertex, int nTris,
                                int& numNei, int& nextVertex) {
    W.nV = W.nT = 0;
    W.V[W.nV++] = {startVertex, GxMTSGetPoint(startVertex), 1.0};
    int neighbors[2] = {startTri, -1};
    numNei = 1;
    nextVertex = -1;
    int current = startVertex;
    // Allowing one step past nTris lets a walk that revisits triangles show up as nT > nTris to
    // the caller.
    while (W.nT <= nTris && numNei == 1 && nextVertex != startVertex) {
        if (W.nT > kMaxTrisPerVertex) return false;
        const int tri = neighbors[0];
        W.T[W.nT++].id = tri;
        const int* p = GxMTSGetCellPoints(tri);
        nextVertex = -1;
        for (int j = 0; j < 3; ++j)
            if (p[j] != current && p[j] != ptId) {
                nextVertex = p[j];
                break;
            }
        if (nextVertex < 0) return false;  // a triangle that does not hold the edge
        W.V[W.nV++] = {nextVertex, GxMTSGetPoint(nextVertex), 1.0};
        current = nextVertex;
        numNei = fanEdgeNeighbors(tri, nextVertex, fan, nTris, neighbors);
    }
    return true;
}

// Classifies ptId from its fan and leaves in W the ordered ring, per-triangle unit normals, the
// area-weighted average plane (W.normal, W.centre) and each ring vertex's dihedral cosine, for
// FindSplit, Insert and SplitVertex. fedges returns the ring positions of the first two feature
// edges.
int GxVtkDecimatePro::EvaluateVertex(int ptId, int nTris, const int* tris, int fedges[2]) {
    // At or above W.degree triangles a vertex is never collapsed directly, only split.
    if (nTris >= W.degree || nTris > kMaxTrisPerVertex) return HighDegreeVertex;

    // Gather the ring, starting after the vertex in the first triangle's winding.
    const int* p = GxMTSGetCellPoints(tris[0]);
    int i = 0;
    while (i < 3 && p[i] != ptId) ++i;
    if (i == 3) return NonManifoldVertex;
    int numNei = 0, nextVertex = -1;
    // Starting after ptId in the winding makes the ring follow the triangles' orientation.
    const int startVertex = p[(i + 1) % 3];
    if (!walkRing(ptId, tris, tris[0], startVertex, nTris, numNei, nextVertex))
        return NonManifoldVertex;

    int type;
    // Closed fan: the walk came back to its start after visiting each triangle once.
    if (nextVertex == startVertex && numNei == 1) {
        if (W.nT != nTris) return NonManifoldVertex;
        --W.nV;  // the start vertex came round again
        type = SimpleVertex;
    } else if (numNei > 1 || W.nT > nTris) {
        return NonManifoldVertex;
    } else if (numNei == 0 && W.nT == nTris) {
        // The start edge was already a boundary, so one walk covered the whole fan.
        type = BoundaryVertex;
    } else {
        // Hit a boundary part way: walk from that boundary the other way round.
        const int lastTri = W.T[W.nT - 1].id;
        if (!walkRing(ptId, tris, lastTri, nextVertex, nTris, numNei, nextVertex))
            return NonManifoldVertex;
        if (W.nT != nTris || numNei != 0) return NonManifoldVertex;
        // The second walk ran backwards from the boundary it met; reversing restores the first
        // walk's orientation, leaving the two boundary neighbours at V[0] and V[nV-1].
        std::reverse(W.V.begin(), W.V.begin() + W.nV);
        std::reverse(W.T.begin(), W.T.begin() + W.nT);
        type = BoundaryVertex;
    }
    const bool closed = type == SimpleVertex;
    if (!closed) {
        // -1 marks the two boundary neighbours, which do not sit between two triangles.
        W.V[0].fAngle = -1.0;
        W.V[W.nV - 1].fAngle = -1.0;
    }

    // Average plane: area-weighted normals and triangle centres.
    double loopArea = 0.0;
    int numNormals = 0;
    GxVec3d normal, centre;
    // Each triangle's normal is (x1-X)×(x2-X) normalised, and half the cross length is its area;
    // non-zero triangles add their normal and centroid weighted by area.
    for (int t = 0; t < W.nT; ++t) {
        const GxVec3d& x1 = W.V[t].x;
        // For a closed ring the last triangle wraps to V[0]; for an open ring (t+1)%nV is just
        // t+1.
        const GxVec3d& x2 = W.V[(t + 1) % W.nV].x;
        GxVec3d n = (x1 - W.X).cross(x2 - W.X);
        const double len = n.normalize();
        W.T[t].n = n;
        const double area = 0.5 * len;
        loopArea += area;
        if (len != 0.0) {
            ++numNormals;
            normal += n * area;
            centre += (W.X + x1 + x2) * (area / 3.0);
        }
    }
    // A fan with no area, or with weighted normals that cancel, has no usable plane.
    if (numNormals == 0 || loopArea == 0.0) return DegenerateVertex;
    W.normal = normal * (1.0 / loopArea);
    W.centre = centre * (1.0 / loopArea);
    if (W.normal.normalize() == 0.0) return DegenerateVertex;

    // Feature edges: V[i] sits between triangles i-1 and i.
    int numFEdges = 0;
    if (!closed) {
        numFEdges = 2;
        fedges[0] = 0;
        fedges[1] = W.nV - 1;
    }
    // Stores the cosine between the normals on either side of V[vertex]; at or below cosAngle the
    // crease is a feature. Example: a 15° feature angle gives cosAngle about 0.966, and faces
    // meeting at 90° give 0.
    auto checkEdge = [&](int vertex, int ta, int tb) {
        W.V[vertex].fAngle = W.T[ta].n.dot(W.T[tb].n);
        if (W.V[vertex].fAngle <= W.cosAngle) {
            // Only the first two positions are kept, but the count keeps rising for
            // classification.
            if (numFEdges < 2) fedges[numFEdges] = vertex;
            ++numFEdges;
        }
    };
    if (closed) checkEdge(0, W.nT - 1, 0);
    for (int t = 0; t + 1 < W.nT; ++t) checkEdge(t + 1, t, t + 1);

    // Closed fan: no feature is smooth, one ends a crease, two carry a crease through, more make a
    // corner.
    if (closed) {
        if (numFEdges == 0) return SimpleVertex;
        if (numFEdges == 1) return EdgeEndVertex;
        if (numFEdges == 2) return InteriorEdgeVertex;
        return CornerVertex;
    }
    // Open fan: any crease on top of the two boundary ends makes a corner.
    if (numFEdges != 2) return CornerVertex;
    // Boundary neighbours at the same position mean a crack that ends at this vertex.
    if (W.V[fedges[0]].x == W.V[fedges[1]].x) return CrackTipVertex;
    return BoundaryVertex;
}

// ---------------------------------------------------------------------------------------
// Collapse

void GxVtkDecimatePro::SplitLoop(int a, int b, int nVerts, int& n1, int* l1, int& n2,
                                 int* l2) const {
    // Ring vertices strictly between a and b one way round, and the other way round.
    n1 = n2 = 0;
    // Example: nVerts 6, a 1, b 4 give l1 {2,3} and l2 {5,0}.
    for (int i = (a + 1) % nVerts; i != b; i = (i + 1) % nVerts) l1[n1++] = i;
    for (int i = (b + 1) % nVerts; i != a; i = (i + 1) % nVerts) l2[n2++] = i;
}

int GxVtkDecimatePro::IsValidSplit(int index, int nVerts) const {
    // Collapsing onto ring vertex `index` draws new edges from it to every other ring
    // vertex; each must divide the ring's projection onto the average plane cleanly.
    int l1[kMaxTrisPerVertex + 2], l2[kMaxTrisPerVertex + 2];
    const GxVec3d& sPt = W.V[index].x;
    // Only the nVerts-3 ring vertices not adjacent to index need a new edge; a ring of three or
    // fewer always passes.
    for (int j = 0; j < nVerts - 3; ++j) {
        const int other = (index + 2 + j) % nVerts;
        int n1 = 0, n2 = 0;
        SplitLoop(index, other, nVerts, n1, l1, n2, l2);
        // The plane holds the new edge and the average normal; a zero normal means the edge is
        // parallel to W.normal or has no length.
        GxVec3d sN = (W.V[other].x - sPt).cross(W.normal);
        if (sN.normalize() == 0.0) return 0;
        int sign = 0;
        auto sameSide = [&](const int* loop, int n) {
            for (int i = 0; i < n; ++i) {
                const double val = sN.dot(W.V[loop[i]].x - sPt);
                // A vertex within tolerance of the plane rejects the split.
                if (std::fabs(val) < W.tolerance) return false;
                const int s = val > 0.0 ? 1 : -1;
                if (!sign)
                    sign = s;
                else if (sign != s)
                    return false;
            }
            return true;
        };
        if (!sameSide(l1, n1)) return 0;
        // l1 always holds index+1, so sign is set; the other side must all take the opposite sign.
        sign = -sign;
        if (!sameSide(l2, n2)) return 0;
    }
    return 1;
}

// Chooses the ring vertex to collapse ptId onto, using the ring left in W by EvaluateVertex, plus
// the one or two triangles on that edge, which the collapse deletes; returns its vertex id, or -1
// when no valid target exists. pt1 and pt2 receive the far corners of those triangles.
int GxVtkDecimatePro::FindSplit(int type, const int fedges[2], int& pt1, int& pt2,
                                int collapseTris[2], int& numCollapseTris) {
    const int nVerts = W.nV;
    pt1 = pt2 = -1;
    numCollapseTris = 0;
    switch (type) {
        case SimpleVertex:
        case EdgeEndVertex:
        case InteriorEdgeVertex: {
            // Nearest neighbour first; along a feature line only onto the line.
            m_edgeLengths->Reset();
            if (type == InteriorEdgeVertex) {
                // A crease vertex only slides along the crease, onto one of its two feature
                // neighbours, so the crease keeps its line.
                for (int k = 0; k < 2; ++k)
                    m_edgeLengths->Insert((W.V[fedges[k]].x - W.X).length2(), fedges[k]);
            } else {
                for (int i = 0; i < nVerts; ++i)
                    m_edgeLengths->Insert((W.V[i].x - W.X).length2(), i);
            }
            int chosen = -1;
            for (;;) {
                double d2 = 0.0;
                const int i = int(m_edgeLengths->Pop(0, d2));
                if (i < 0) break;
                if (IsValidSplit(i, nVerts)) {
                    chosen = i;
                    break;
                }
            }
            if (chosen < 0) return -1;
            // T[chosen] spans V[chosen] to V[chosen+1] and T[before] spans V[before] to V[chosen],
            // so both hold the collapsed edge. Example: nVerts 5 and chosen 0 give before 4.
            const int before = (chosen + nVerts - 1) % nVerts;
            collapseTris[0] = W.T[chosen].id;
            collapseTris[1] = W.T[before].id;
            // The two coincide only for a one-vertex ring.
            numCollapseTris = collapseTris[0] == collapseTris[1] ? 1 : 2;
            pt1 = W.V[(chosen + 1) % nVerts].id;
            pt2 = W.V[before].id;
            return W.V[chosen].id;
        }
        case BoundaryVertex: {
            // Only along the boundary: onto the nearer boundary neighbour that is valid.
            const int last = nVerts - 1;
            // Ties go to V[0].
            const bool firstNearer = (W.V[0].x - W.X).length2() <= (W.V[last].x - W.X).length2();
            const int order[2] = {firstNearer ? 0 : last, firstNearer ? last : 0};
            for (int end : order) {
                if (!IsValidSplit(end, nVerts)) continue;
                numCollapseTris = 1;
                // Each boundary end has a single triangle on its edge to ptId.
                collapseTris[0] = end == 0 ? W.T[0].id : W.T[W.nT - 1].id;
                pt1 = end == 0 ? W.V[1].id : W.V[last - 1].id;
                return W.V[end].id;
            }
            return -1;
        }
        // The last ring vertex sits at V[0]'s position, so it is left out of the validity test.
        case CrackTipVertex: {
            // The two boundary neighbours coincide: seal the crack onto the first one.
            if (!IsValidSplit(0, nVerts - 1)) return -1;
            numCollapseTris = W.nT > 1 ? 2 : 1;
            collapseTris[0] = W.T[0].id;
            collapseTris[1] = W.T[W.nT - 1].id;
            pt1 = W.V[1].id;
            pt2 = W.V[nVerts - 2].id;
            return W.V[0].id;
        }
        case DegenerateVertex: {
            // No area around the vertex: collapse onto the first edge.
            collapseTris[0] = W.T[0].id;
            numCollapseTris = 1;
            // nT equal to nV means a closed ring, so the triangle before V[0] also holds the edge.
            if (W.nT > 1 && W.nT == W.nV) {
                collapseTris[1] = W.T[W.nT - 1].id;
                numCollapseTris = 2;
            }
            pt1 = W.V[1 % nVerts].id;
            return W.V[0].id;
        }
        default:
            return -1;
    }
}

// Moves each surviving ring triangle from ptId onto collapseId, deletes the triangles on the
// collapsed edge and re-costs each ring vertex; returns the number of triangles deleted.
int GxVtkDecimatePro::CollapseEdge(int type, int ptId, int collapseId, const int collapseTris[2],
                                   int numCollapseTris) {
    (void)type;
    // The kept vertex's corner attributes, from a triangle that is removed.
    const int attrTri = collapseTris[0];
    const int* p = GxMTSGetCellPoints(attrTri);
    int attrCorner = 0;
    while (attrCorner < 3 && p[attrCorner] != collapseId) ++attrCorner;
    // If collapseId is not in that triangle, -1 turns attribute copying off.
    const int attrSource = attrCorner < 3 ? attrTri : -1;

    // Ring vertices are re-costed below; keep their ids before the ring is overwritten.
    int ring[kMaxTrisPerVertex + 2];
    int nRing = 0;
    for (int i = 0; i < W.nV; ++i) ring[nRing++] = W.V[i].id;
    int ringTris[kMaxTrisPerVertex + 2];
    const int nTris = W.nT;
    for (int i = 0; i < nTris; ++i) ringTris[i] = W.T[i].id;

    for (int i = 0; i < nTris; ++i) {
        const int t = ringTris[i];
        // The triangles about to be deleted keep ptId.
        if (t == collapseTris[0] || (numCollapseTris == 2 && t == collapseTris[1])) continue;
        GxMTSReplaceTriangleVertex(t, ptId, collapseId, attrSource, attrCorner);
    }
    for (int k = 0; k < numCollapseTris; ++k) GxMTSTriangleDelete(collapseTris[k]);

    for (int i = 0; i < nRing; ++i) {
        // DeleteId drops the outdated queue entry, if any, so each ring vertex ends with one entry
        // at its fresh cost.
        DeleteId(ring[i]);
        Insert(ring[i]);
    }
    return numCollapseTris;
}

// Adds the removed vertex's cost to each ring neighbour. Example: removing a vertex at 0.2 raises
// a neighbour's stored 0.1 to 0.3, and a later plane distance of 0.05 queues it at 0.35.
void GxVtkDecimatePro::DistributeError(double error) {
    if (!m_vertexError) return;
    for (int i = 0; i < W.nV; ++i) {
        const int id = W.V[i].id;
        m_vertexError->SetValue(id, m_vertexError->GetValue(id) + float(error));
    }
}

// ---------------------------------------------------------------------------------------
// Splitting

void GxVtkDecimatePro::moveTrianglesToNewPoint(int ptId, int newId, int firstRing, int endRing) {
    // Repoints T[firstRing] up to but not including T[endRing], the triangles between ring
    // vertices V[firstRing] and V[endRing], without copying attributes.
    for (int i = firstRing; i < endRing; ++i)
        GxMTSReplaceTriangleVertex(W.T[i].id, ptId, newId, -1, 0);
}

// Cuts ptId into several vertices at the same position, each keeping one connected group of its
// triangles, so collapses can go on in each piece. With insert set the pieces are queued;
// SplitMesh passes 0 and the caller queues everything afterwards.
void GxVtkDecimatePro::SplitVertex(int ptId, int type, int nTris, const int* tris, int insert) {
    if (W.failed) return;
    if (type == InteriorEdgeVertex) {
        // Half of the ring, between the two feature edges, moves to a copy of the vertex.
        int fedge1 = 0;
        while (fedge1 < W.nT && W.V[fedge1].fAngle > W.cosAngle) ++fedge1;
        // fedge1 is the first ring vertex marking a feature and fedge2 the next one after it.
        int fedge2 = fedge1 + 1;
        while (fedge2 < W.nV && W.V[fedge2].fAngle > W.cosAngle) ++fedge2;
        // No second feature edge means nothing to separate.
        if (fedge2 >= W.nV) return;
        const int id = GxMTSDuplicatePoint(ptId);
        if (id < 0) return;
        const GxVec3d a = W.V[fedge1].x, b = W.V[fedge2].x;
        moveTrianglesToNewPoint(ptId, id, fedge1, fedge2);
        // Both halves cost the distance to the line through the two crease neighbours, as a crease
        // vertex does in Insert.
        const double error = edgeError(a, b);
        if (insert) {
            Insert(ptId, error);
            Insert(id, error);
        }
        return;
    }
    if (type == CornerVertex) {
        // Each region between two feature edges but the first moves to its own copy.
        const int maxId = W.nV - 1;
        // Skips non-features and the -1 marks of an open ring's ends, which are also at or below
        // cosAngle.
        int i = 0;
        while (i <= maxId && !(W.V[i].fAngle <= W.cosAngle && W.V[i].fAngle != -1.0)) ++i;
        const int veryFirst = i;
        int fedge1 = i;
        bool splitAny = false;
        // Errors of the new copies; inserted once the ring is no longer needed.
        int newIds[kMaxTrisPerVertex + 2];
        double newErrors[kMaxTrisPerVertex + 2];
        int numNew = 0;
        // Each step moves the triangles between one feature edge and the next onto a new copy.
        // Example: features at 1, 3 and 5 in a closed ring of 6 move T[1..2] and T[3..4] to two
        // copies and leave T[5] and T[0] with ptId.
        while (fedge1 < maxId) {
            int fedge2 = fedge1 + 1;
            while (fedge2 <= maxId && W.V[fedge2].fAngle > W.cosAngle) ++fedge2;
            if (fedge2 > maxId) break;  // the tail joins the first region
            const int id = GxMTSDuplicatePoint(ptId);
            if (id < 0) return;
            moveTrianglesToNewPoint(ptId, id, fedge1, fedge2);
            newIds[numNew] = id;
            newErrors[numNew++] = edgeError(W.V[fedge1].x, W.V[fedge2].x);
            splitAny = true;
            fedge1 = fedge2;
        }
        // The original keeps the region from the last feature round to the first; its cost uses
        // that region's two bounding neighbours, or the boundary end V[0] for an open ring.
        double error;
        if (W.V[0].fAngle == -1.0)
            error = edgeError(W.V[0].x, W.V[std::min(veryFirst, maxId)].x);
        else
            error = edgeError(W.V[std::min(veryFirst, maxId)].x, W.V[std::min(fedge1, maxId)].x);
        // The original is queued only when it was actually split.
        if (insert && splitAny) {
            for (int k = 0; k < numNew; ++k) Insert(newIds[k], newErrors[k]);
            Insert(ptId, error);
        }
        return;
    }

    // Anything else: break the fan into manifold groups of bounded size.
    if (nTris <= 1) return;
    // Example: degree 25 with 40 triangles gives groups of up to 24; a 10-triangle boundary fan
    // gives 5.
    int maxGroupSize = nTris < W.degree ? nTris : W.degree - 1;
    if (type != NonManifoldVertex && type != HighDegreeVertex) maxGroupSize /= 2;
    maxGroupSize = std::max(maxGroupSize, 1);

    // The preallocated id lists are reused rather than allocated per call.
    vtkIdList* remaining = m_groupTris;
    vtkIdList* group = m_group;
    remaining->Reset();
    for (int k = 0; k < nTris; ++k) remaining->InsertNextId(tris[k]);
    std::vector<int> newIds;  // rare path: splitting allocates
    for (int g = 0; remaining->GetNumberOfIds() > 0 && !W.failed; ++g) {
        group->Reset();
        const int startTri = int(remaining->GetId(0));
        group->InsertNextId(startTri);
        remaining->DeleteId(startTri);
        const int* p = GxMTSGetCellPoints(startTri);
        // The two other corners of the start triangle; the group grows across the edge to each in
        // turn.
        int ends[2];
        ends[0] = p[0] != ptId ? p[0] : p[1];
        ends[1] = (p[1] != ptId && p[1] != ends[0]) ? p[1] : p[2];
        for (int dir = 0; dir < 2; ++dir) {
            int tri = startTri;
            while (ends[dir] >= 0) {
                int nb[2];
                const int n = GxMTSGetCellEdgeNeighbors(tri, ptId, ends[dir], nb);
                // Grows only across an edge shared with exactly one other, still ungrouped
                // triangle while the group has room; otherwise that direction stops.
                if (n == 1 && remaining->IsId(nb[0]) >= 0 &&
                    group->GetNumberOfIds() < maxGroupSize) {
                    tri = nb[0];
                    group->InsertNextId(tri);
                    remaining->DeleteId(tri);
                    const int* q = GxMTSGetCellPoints(tri);
                    int next = -1;
                    // The next end is the third corner of the triangle just added.
                    for (int c = 0; c < 3; ++c)
                        if (q[c] != ptId && q[c] != ends[dir]) next = q[c];
                    ends[dir] = next;
                } else {
                    ends[dir] = -1;
                }
            }
        }
        if (g == 0) continue;  // the first group stays with the vertex
        const int id = GxMTSDuplicatePoint(ptId);
        if (id < 0) return;
        for (vtkIdType k = 0; k < group->GetNumberOfIds(); ++k)
            GxMTSReplaceTriangleVertex(int(group->GetId(k)), ptId, id, -1, 0);
        newIds.push_back(id);
    }
    // Queuing a piece in the Split state may split it again and queue its own pieces; splitDepth
    // caps that nesting at kMaxSplitDepth, past which pieces are left unqueued.
    if (insert && !newIds.empty() && W.splitDepth < kMaxSplitDepth) {
        ++W.splitDepth;
        for (int id : newIds) Insert(id);
        Insert(ptId);
        --W.splitDepth;
    }
}

// Splits every corner, crease and non-manifold vertex at the split angle without queuing anything;
// the caller re-queues all vertices afterwards. Copies appended by the splits lie past numPts and
// are not revisited.
void GxVtkDecimatePro::SplitMesh() {
    W.cosAngle = cosDegrees(m_splitAngle);
    const int numPts = vertexList().length();
    for (int ptId = 0; ptId < numPts && !W.failed; ++ptId) {
        int nCells = 0;
        const int* cells = nullptr;
        GxMTSGetPointCells(ptId, nCells, cells);
        if (nCells <= 0) continue;
        W.X = GxMTSGetPoint(ptId);
        int fedges[2] = {-1, -1};
        const int type = EvaluateVertex(ptId, nCells, cells, fedges);
        if (type == CornerVertex || type == InteriorEdgeVertex || type == NonManifoldVertex) {
            // The fan is copied: splitting edits the vertex's own list.
            const std::vector<int> copy(cells, cells + nCells);
            SplitVertex(ptId, type, nCells, copy.data(), 0);
        }
    }
}
