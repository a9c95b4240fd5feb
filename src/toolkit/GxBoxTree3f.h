#pragma once
// GxBoxTree3f: a dynamic index of axis-aligned boxes that answers which registered boxes
// overlap a given registered box, for sets whose boxes move one at a time (the triangles
// of a mesh being decimated).
//
// A balanced binary tree of boxes: every leaf holds one registered box, every inner node
// the union of its children. Leaves keep a slightly enlarged ("fat") copy of their box, so
// that a box that moves a little stays where it is and only its exact bounds change; a box
// that leaves its fat copy is taken out and inserted again where it adds the least surface,
// and rotations keep the tree balanced (heights of siblings differ by at most one). A block
// build (blockAddStart ... blockAdd ... blockAddEnd) makes the tree top-down by median
// splits, which is faster and gives better trees than adding the boxes one by one.
//
// A query walks the tree with the box's exact bounds and compares exact bounds at the
// leaves, so the answer is exact whatever the fat copies: the external ids of every other
// registered box that overlaps the queried one, touching boxes included, in ascending order
// of external id. Each operation is O(log n) (plus the answer's length for a query).
//
// A box is six floats, minimum x, y, z then maximum x, y, z (the GxBox3f layout); flat boxes
// are fine, a box with a minimum above its maximum or a value that is not finite is refused
// (code 1). Box ids of deleted boxes are recycled (last deleted, first reused). The interface
// follows GxBBoxSorter3f's, so either can serve a caller that adds, moves and asks about
// boxes; this one answers a query in time that does not grow with the boxes that overlap
// the query on a single axis only.
//
// Caveats: failed allocations are reported (code 20) and leave the index as it was, except
// that a failed block build leaves it empty. Not for concurrent modification.
//
// Related: GxBBoxSorter3f (one-axis hierarchies), GxBBHier (a static hierarchy of triangles).
#include "toolkit/GxVec.h"

class GxBoxTree3f {
public:
    GxBoxTree3f() = default;
    // A copy whose allocation fails reports the error and is left empty.
    GxBoxTree3f(const GxBoxTree3f& other) { init(other); }
    GxBoxTree3f& operator=(const GxBoxTree3f& other) {
        init(other);
        return *this;
    }

    // Reserves room for n boxes (n > 0).
    unsigned setExpectedNoOfBBoxes(int noOfBBoxes);

    unsigned add(const float* box, int externalId, int& outBoxId);
    // Empties the index and opens a block build; boxes given to blockAdd are indexed by
    // blockAddEnd (queries in between do not see them).
    unsigned blockAddStart();
    unsigned blockAdd(const float* box, int externalId, int& outBoxId);
    unsigned blockAddEnd();
    unsigned deleteBBox(int boxId);
    unsigned update(int boxId, const float* box);
    // out = external ids of the other registered boxes that overlap box `boxId`, ascending.
    unsigned getIntersections(int boxId, GxVec<int>& outExternalIds);
    unsigned setNewExternalId(int boxId, int externalId);
    unsigned reset();
    // Makes this index a copy of `other`.
    unsigned init(const GxBoxTree3f& other);

    bool isBlockAddOpen() const { return m_blockOpen; }
    // Number of box records, free ones included (box ids are below it).
    int recordCount() const { return m_records.length(); }
    // Height of the tree (0 when empty, 1 for a single box).
    int height() const;

private:
    struct Bounds {
        float lo[3];
        float hi[3];
    };
    struct Node {
        Bounds box;  // the union of the children, or a leaf's fat box
        int parent = -1;  // also the next free node while the node is free
        int child[2] = {-1, -1};
        int height = 0;  // 0 for a leaf
        int record = -1;  // the box record of a leaf, -1 for an inner node
    };
    struct Record {
        Bounds box;  // the exact bounds
        int externalId = -1;
        int leaf = -1;  // -1 while the record is free (or pending in a block)
        int nextFree = -1;
        bool live = false;
    };

    // Closed bounds: touching boxes overlap. Inline: the query's inner loop.
    static bool overlaps(const Bounds& a, const Bounds& b) {
        return a.lo[0] <= b.hi[0] && b.lo[0] <= a.hi[0] && a.lo[1] <= b.hi[1] &&
               b.lo[1] <= a.hi[1] && a.lo[2] <= b.hi[2] && b.lo[2] <= a.hi[2];
    }
    static bool contains(const Bounds& outer, const Bounds& inner);
    static Bounds unite(const Bounds& a, const Bounds& b);
    static float halfArea(const Bounds& b);
    static Bounds fattened(const Bounds& b);

    unsigned checkBox(const float* box, const char* method) const;
    unsigned checkRecord(int boxId, const char* method) const;
    unsigned checkNoBlock(const char* method) const;
    unsigned makeRoom(int nodes, int records);
    int newRecord(const float* box, int externalId);
    int newNode();
    void freeNode(int node);
    bool isLeaf(int node) const { return m_nodes[node].record >= 0; }
    void refit(int node);
    void replaceChild(int parent, int from, int to);
    void insertLeaf(int leaf);
    void removeLeaf(int leaf);
    void refitUpwards(int node);
    int rotateUp(int a, int side);
    int balance(int a);
    int buildTopDown(int* leaves, int count);
    void clearAll();

    GxVec<Node> m_nodes;
    GxVec<Record> m_records;
    GxVec<int> m_pending;  // leaves of an open block build
    GxVec<int> m_stack;  // query scratch
    int m_root = -1;
    int m_freeNode = -1;
    int m_freeRecord = -1;
    bool m_blockOpen = false;
};
