/*
 * Builds the interval tree node by node. add places a batch of intervals in one node's list, then
 * runs _split on that node and, through a thread-local pending stack, on every child that received
 * intervals. Each split step reserves all the storage it will use before it moves any interval,
 * then moves entries down and points each moved record at its new node. Deletion, extent
 * shrinking, pruning of empty leaves, subtree freeing and subtree copying walk the tree through
 * parent links instead of recursing.
 */
#include "mesh/GxIHNode.h"

#include <algorithm>

#include "toolkit/GxAlloc.h"
#include "toolkit/GxErrorState.h"

namespace {

// Working lists of one split step, and the nodes still to be split. Shared by all nodes on
// a thread; empty between calls.
struct SplitScratch {
    GxVec<GxIHNode::Entry> keep;
    GxVec<GxIHNode::Entry> part[2];
    GxVec<GxIHNode*> pending;
};

SplitScratch& scratch() {
    static thread_local SplitScratch s;
    return s;
}

// Makes room for `extra` more elements, doubling the capacity when it must grow.
template <class T>
unsigned reserveRoom(GxVec<T>& v, int extra) {
    const int needed = v.length() + extra;
    if (needed <= v.capacity()) return 1;
    // Example: length 10, capacity 12 and extra 5 need 15, so the capacity becomes max(15, 24) =
    // 24.
    return v.preallocate(std::max(needed, 2 * v.capacity()));
}

float length(const GxIHNode::Entry& e) { return e.right - e.left; }

// Growth of `node`'s extent needed to cover the entry (its length when the extent is empty).
float growthToCover(const GxIHNode& node, const GxIHNode::Entry& e) {
    if (node.hasEmptyExtent()) return length(e);
    // Example: node [0, 10] and entry [8, 13] give 0 on the left plus 3 on the right, so 3.
    return std::max(node.left() - e.left, 0.0f) + std::max(e.right - node.right(), 0.0f);
}

bool byMidpoint(const GxIHNode::Entry& a, const GxIHNode::Entry& b) {
    return a.left + a.right < b.left + b.right;
}

}  // namespace

unsigned GxIHNode::add(GxVec<int>& newIds, GxVec<GxIHIntervalInfo>& records) {
    if (newIds.length() <= 0) {
        return GxErrorState::fail("GxIHNode", "add", "vNewIntervalIndex.length() > 0", 5);
    }
    SplitScratch& s = scratch();
    // Room for the whole batch, plus one pending slot, is made first, so either nothing is placed
    // or every interval is.
    if (!reserveRoom(m_entries, newIds.length()) || !reserveRoom(s.pending, 1)) {
        return GxErrorState::passOn();
    }
    for (int id : newIds) placeEntry(id, records);
    newIds.clear();

    // pending is a stack: the child queued last is split first, so the walk goes depth first
    // without recursion.
    s.pending.clear();
    s.pending.append(this);
    while (!s.pending.isEmpty()) {
        GxIHNode* node = s.pending.last();
        s.pending.removeLast();
        if (!node->_split(records)) {
            // Cleared so the scratch is empty for the next call; intervals already moved stay in
            // valid nodes.
            s.pending.clear();
            return GxErrorState::passOn();
        }
    }
    return 1;
}

// One split step: moves the intervals that do not stay here into the children and queues
// the children that received some. Nothing moves unless every allocation succeeded.
unsigned GxIHNode::_split(GxVec<GxIHIntervalInfo>& records) {
    if (m_entries.length() < kSplitCount) return 1;
    SplitScratch& s = scratch();
    GxVec<Entry>& keep = s.keep;
    GxVec<Entry>* part = s.part;
    keep.clear();
    part[0].clear();
    part[1].clear();
    const int count = m_entries.length();
    // Each working list may receive every entry, and pending may receive both children, so these
    // reservations cover every append below.
    if (!reserveRoom(keep, count) || !reserveRoom(part[0], count) || !reserveRoom(part[1], count) ||
        !reserveRoom(s.pending, 2)) {
        return GxErrorState::passOn();
    }

    // Example: a node over [0, 10] keeps any interval longer than 9, such as [0.5, 9.8].
    const float longLength = kLongFraction * (m_right - m_left);
    const bool hadNoChildren = !hasChildren();
    for (const Entry& e : m_entries) {
        if (length(e) > longLength) {
            keep.append(e);
        } else if (hadNoChildren) {
            part[0].append(e);
        } else if (!m_child[0] || !m_child[1]) {
            // With one child, an interval that overlaps its extent joins it; any other interval
            // starts the missing child.
            const int existing = m_child[0] ? 0 : 1;
            part[m_child[existing]->overlaps(e.left, e.right) ? existing : 1 - existing].append(e);
        } else {
            // The strict comparison sends ties to child 1.
            part[growthToCover(*m_child[0], e) < growthToCover(*m_child[1], e) ? 0 : 1].append(e);
        }
    }
    if (part[0].isEmpty() && part[1].isEmpty()) return 1;

    if (hadNoChildren) {
        // Lower half of the midpoint order to child 0, the rest to child 1.
        auto& rest = part[0].stl();
        if (!std::is_sorted(rest.begin(), rest.end(), byMidpoint))
            std::sort(rest.begin(), rest.end(), byMidpoint);
        // Example: 9 short entries put midpoint ranks 0 to 3 in child 0 and ranks 4 to 8 in child
        // 1.
        const auto half = rest.begin() + static_cast<long>(rest.size() / 2);
        part[1].stl().assign(half, rest.end());
        rest.erase(half, rest.end());
    }

    bool created[2] = {false, false};
    // On a failure, the children made here go again and the node is as it was.
    auto dropCreated = [&]() {
        for (int k = 0; k < 2; ++k)
            if (created[k]) {
                delete m_child[k];
                m_child[k] = nullptr;
            }
    };
    for (int c = 0; c < 2; ++c) {
        // A first split always makes both children; a later split makes a missing child only when
        // that child has intervals to receive.
        if (m_child[c] || (!hadNoChildren && part[c].isEmpty())) continue;
        if (!_createChild(c)) {
            dropCreated();
            return GxErrorState::passOn();
        }
        created[c] = true;
    }
    for (int c = 0; c < 2; ++c) {
        if (!part[c].isEmpty() && !reserveRoom(m_child[c]->m_entries, part[c].length())) {
            dropCreated();
            return GxErrorState::passOn();
        }
    }

    // Commit: no allocation below this line.
    if (keep.isEmpty()) {
        // freeAll, as in releaseScratch, releases the list storage of a node that keeps nothing.
        m_entries.freeAll();
    } else {
        m_entries.stl().assign(keep.begin(), keep.end());
        // Example: 2 kept entries in a capacity of 64 exceed 4 * 2 + 32 = 40, so the list is
        // trimmed.
        if (m_entries.capacity() > 4 * m_entries.length() + 32) m_entries.stl().shrink_to_fit();
    }
    for (int c = 0; c < 2; ++c) {
        if (part[c].isEmpty()) continue;
        GxIHNode* child = m_child[c];
        for (const Entry& e : part[c]) {
            child->m_entries.append(e);
            child->extendBy(e.left, e.right);
            // Keeps each record's node equal to the node whose list holds its entry.
            records[e.id].node = child;
        }
        s.pending.append(child);
    }
    return 1;
}

unsigned GxIHNode::_createChild(int c) {
    m_child[c] = gxNew<GxIHNode>(this);
    if (!m_child[c]) {
        return GxErrorState::fail("GxIHNode", "add",
                                  "Allocation failed: apChild[c] = new GxIHNode( this )", 20);
    }
    return 1;
}

unsigned GxIHNode::reserveEntries(int extra) {
    if (!reserveRoom(m_entries, extra)) {
        return GxErrorState::passOn();
    }
    return 1;
}

// The entry copies the record's bounds and external id; ancestors are not widened here (see
// extendAncestorsBy).
void GxIHNode::placeEntry(int id, GxVec<GxIHIntervalInfo>& records) {
    GxIHIntervalInfo& rec = records[id];
    m_entries.append(Entry{id, rec.left, rec.right, rec.externalId});
    rec.node = this;
    extendBy(rec.left, rec.right);
}

void GxIHNode::extendAncestorsBy(float left, float right) {
    // Stops at the first ancestor that covers the interval, since each ancestor's extent covers
    // its children's extents.
    for (GxIHNode* up = m_parent; up && !(up->m_left <= left && right <= up->m_right);
         up = up->m_parent)
        up->extendBy(left, right);
}

GxIHNode::Entry* GxIHNode::findEntry(int id) {
    for (Entry& e : m_entries)
        if (e.id == id) return &e;
    return nullptr;
}

// Only the list changes; the node's extent is left for shrink to recompute.
unsigned GxIHNode::deleteSimple(int id) {
    Entry* e = findEntry(id);
    if (!e) {
        return GxErrorState::fail("GxIHNode", "DeleteSimple", "found", 5);
    }
    m_entries.removeFast(static_cast<int>(e - m_entries.data()));
    return 1;
}

// Starts from the empty extent, so a node with no entries and no children goes back to it.
bool GxIHNode::_recomputeExtent() {
    float left = GxLimits::floatMax;
    float right = -GxLimits::floatMax;
    for (const GxIHNode* c : m_child)
        if (c) {
            left = std::min(left, c->m_left);
            right = std::max(right, c->m_right);
        }
    for (const Entry& e : m_entries) {
        left = std::min(left, e.left);
        right = std::max(right, e.right);
    }
    // Returns false when nothing changed, which ends shrink's climb, since the parent's extent is
    // built only from this node's level.
    if (left == m_left && right == m_right) return false;
    m_left = left;
    m_right = right;
    return true;
}

GxIHNode* GxIHNode::shrink() {
    GxIHNode* highestChanged = this;
    for (GxIHNode* node = this; node && node->_recomputeExtent(); node = node->m_parent)
        highestChanged = node;
    return highestChanged;
}

unsigned GxIHNode::prune(GxIHNode* from) {
    GxIHNode* cur = from;
    // Stops at the root, or at any node that still holds intervals or a child.
    while (cur->m_entries.isEmpty() && !cur->hasChildren() && cur->m_parent) {
        GxIHNode* next = cur->m_parent;
        // cur must be exactly one of its parent's children; matching both or neither is a broken
        // tree, reported as code 5.
        if ((next->m_child[0] == cur) == (next->m_child[1] == cur)) {
            return GxErrorState::fail(
                "GxIHNode", "Prune", "(pNext->apChild[0] == pCurr) != (pNext->apChild[1] == pCurr)",
                5);
        }
        next->m_child[next->m_child[0] == cur ? 0 : 1] = nullptr;
        delete cur;
        cur = next;
    }
    return 1;
}

void GxIHNode::deleteDescendants() {
    // Post-order through the parent links: free a childless node, then go back up.
    GxIHNode* cur = this;
    for (;;) {
        if (cur->m_child[0]) {
            cur = cur->m_child[0];
        } else if (cur->m_child[1]) {
            cur = cur->m_child[1];
        } else if (cur == this) {
            return;
        } else {
            GxIHNode* up = cur->m_parent;
            // The parent's pointer is cleared before delete, and cur has no children then, so its
            // destructor's own deleteDescendants has nothing to do.
            up->m_child[up->m_child[0] == cur ? 0 : 1] = nullptr;
            delete cur;
            cur = up;
        }
    }
}

void GxIHNode::makeEmpty() {
    deleteDescendants();
    m_entries.clear();
    m_left = GxLimits::floatMax;
    m_right = -GxLimits::floatMax;
}

void GxIHNode::_copyFieldsFrom(const GxIHNode& src) {
    m_left = src.m_left;
    m_right = src.m_right;
}

unsigned GxIHNode::copySubtreeFrom(const GxIHNode& src) {
    const GxIHNode* from = &src;
    GxIHNode* to = this;
    for (;;) {
        if (!to->m_entries.copyFrom(from->m_entries)) {
            return GxErrorState::passOn();
        }
        to->_copyFieldsFrom(*from);
        // Descend into the first child of `from` not yet copied, else climb.
        for (;;) {
            // A child of from that to lacks is the next one to copy; once both are copied, the
            // walk climbs.
            int c = 0;
            while (c < 2 && !(from->m_child[c] && !to->m_child[c])) ++c;
            if (c < 2) {
                to->m_child[c] = gxNew<GxIHNode>(to);
                if (!to->m_child[c]) {
                    return GxErrorState::fail(
                        "GxIHNode", "copy", "Allocation failed: apChild[c] = new GxIHNode( this )",
                        20);
                }
                from = from->m_child[c];
                to = to->m_child[c];
                break;
            }
            // Back at src with every child copied: the whole subtree is done.
            if (from == &src) return 1;
            from = from->m_parent;
            to = to->m_parent;
        }
    }
}

void GxIHNode::releaseScratch() {
    SplitScratch& s = scratch();
    s.keep.freeAll();
    s.part[0].freeAll();
    s.part[1].freeAll();
    s.pending.freeAll();
}
