#pragma once
// GxIHNode: a node of the one-dimensional interval tree GxIntervalHierarchy.
//
// A node holds a list of intervals and up to two children; its extent [left, right]
// covers every interval in its list and the extents of its children (an empty node has
// the empty extent, left = +max float, right = -max float). Each list entry carries a copy
// of its interval and external id beside the record id, so a query scans the lists of the
// nodes it enters without touching the records.
//
// Insertion (add) widens the node to the new intervals and appends them to its list. A
// list that reaches 9 intervals is split: intervals longer than 0.9 of the node's extent
// stay (so one long interval does not force both children to grow), the others go down:
// to two new children by the halves of their midpoint order, or, when children exist, to
// the child that must grow least (child 1 on a tie; with only one child, an interval that
// misses that child's extent starts the other one). Children that received intervals are
// split the same way in turn. Each step first makes room for everything it will store and
// only then moves intervals, so a failed allocation leaves every interval in a valid place.
//
// Caveats: the split works in scratch lists shared by all nodes of all hierarchies on the
// calling thread; they hold nothing between calls. Walks over a subtree use the parent
// links instead of recursion, so a deep (unbalanced) tree cannot exhaust the call stack.
//
// Related: GxIntervalHierarchy (owns the root and the interval records), GxIHIntervalInfo.
#include "mesh/GxIHIntervalInfo.h"
#include "toolkit/GxLimits.h"
#include "toolkit/GxVec.h"

class GxIHNode {
public:
    struct Entry {
        int id;  // index of the interval's record
        float left;
        float right;
        int externalId;  // the caller's id, as in the record
    };

    // A list of this many intervals splits the node.
    static constexpr int kSplitCount = 9;
    // Intervals longer than this fraction of the node's extent stay at the node.
    static constexpr float kLongFraction = 0.9f;

    explicit GxIHNode(GxIHNode* parent = nullptr) : m_parent(parent) {}
    ~GxIHNode() { deleteDescendants(); }
    GxIHNode(const GxIHNode&) = delete;
    GxIHNode& operator=(const GxIHNode&) = delete;

    float left() const { return m_left; }
    float right() const { return m_right; }
    bool hasEmptyExtent() const { return m_left > m_right; }
    bool overlaps(float left, float right) const { return left <= m_right && m_left <= right; }
    const GxVec<Entry>& entries() const { return m_entries; }
    GxIHNode* parent() const { return m_parent; }
    GxIHNode* child(int c) const { return m_child[c]; }
    bool hasChildren() const { return m_child[0] || m_child[1]; }

    // Inserts the records listed in newIds into this subtree, sets their nodes and empties
    // newIds. Extents above this node are the caller's business. On failure either nothing
    // was inserted (every record still has no node) or everything was, in valid places.
    unsigned add(GxVec<int>& newIds, GxVec<GxIHIntervalInfo>& records);

    void extendBy(float left, float right) {
        if (left < m_left) m_left = left;
        if (right > m_right) m_right = right;
    }
    // Widens the ancestors until one already covers [left, right].
    void extendAncestorsBy(float left, float right);

    // Makes room in this node's list for `extra` more entries.
    unsigned reserveEntries(int extra);
    // Appends record `id` to this node's list and widens the node, without splitting;
    // the list must have room (reserveEntries).
    void placeEntry(int id, GxVec<GxIHIntervalInfo>& records);

    // Removes record `id` from this node's list (error "found" when it is not there).
    unsigned deleteSimple(int id);
    // The list entry of record `id`, or null.
    Entry* findEntry(int id);

    // Recomputes extents from this node upward while they change; returns the highest
    // node whose extent changed (this node when none did).
    GxIHNode* shrink();
    // Frees `from` and then its ancestors while each is an empty, childless non-root node.
    static unsigned prune(GxIHNode* from);

    // Frees every descendant; the node keeps its list and extent.
    void deleteDescendants();
    // Makes this childless node a copy of `src` and its subtree (extents and lists).
    unsigned copySubtreeFrom(const GxIHNode& src);
    // Empties the list, frees the descendants and makes the extent empty.
    void makeEmpty();

    // Calls f(node) for this node and every descendant, parents before children.
    template <class F>
    void forEachNode(F&& f);

    // Frees the storage of the thread's scratch lists (they grow to the largest insertion).
    static void releaseScratch();

private:
    unsigned _split(GxVec<GxIHIntervalInfo>& records);
    unsigned _createChild(int c);
    bool _recomputeExtent();
    void _copyFieldsFrom(const GxIHNode& src);

    float m_left = GxLimits::floatMax;
    float m_right = -GxLimits::floatMax;
    GxVec<Entry> m_entries;
    GxIHNode* m_parent = nullptr;
    GxIHNode* m_child[2] = {nullptr, nullptr};
};

template <class F>
void GxIHNode::forEachNode(F&& f) {
    GxIHNode* cur = this;
    f(cur);
    for (;;) {
        if (cur->m_child[0] || cur->m_child[1]) {
            cur = cur->m_child[0] ? cur->m_child[0] : cur->m_child[1];
            f(cur);
            continue;
        }
        // Climb to the first ancestor with a right child not yet visited.
        for (;;) {
            if (cur == this) return;
            GxIHNode* up = cur->m_parent;
            if (up->m_child[0] == cur && up->m_child[1]) {
                cur = up->m_child[1];
                f(cur);
                break;
            }
            cur = up;
        }
    }
}
