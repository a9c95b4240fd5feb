/*
 * Keeps a dynamic bounding-box tree over registered boxes in two arrays linked by index. Records
 * hold each box's exact bounds and external id. Nodes form the tree, and each leaf points at one
 * record and holds a fattened copy of its bounds. Freed nodes and records are chained into
 * last-in-first-out free lists through their parent and nextFree fields, and are reused before the
 * arrays grow. Every edit first reserves array room with makeRoom, so the appends in newNode and
 * newRecord cannot fail part way. Single adds and moved boxes are inserted by surface cost and
 * rebalanced on the way up, while a block build collects leaves in m_pending and builds the tree
 * top-down when it ends.
 */
#include "toolkit/GxBoxTree3f.h"

#include <algorithm>
#include <cmath>

#include "toolkit/GxErrorState.h"

namespace {

// Class name passed to every GxErrorState::fail report of this file.
constexpr const char* kClass = "GxBoxTree3f";
// A leaf's fat box reaches this fraction of the box's largest side beyond it on every side:
// a triangle whose corner moves by a small part of its size keeps its place in the tree.
constexpr float kFatMargin = 0.1f;

}  // namespace

// ---------------------------------------------------------------------------------------
// Bounds

bool GxBoxTree3f::contains(const Bounds& outer, const Bounds& inner) {
    // Closed test: an inner face lying on an outer face still counts as inside, so update keeps a
    // leaf whose exact box just reaches its fat box.
    for (int k = 0; k < 3; ++k)
        if (inner.lo[k] < outer.lo[k] || inner.hi[k] > outer.hi[k]) return false;
    return true;
}

// Smallest box holding both; it is used for inner node boxes and for insertion costs.
GxBoxTree3f::Bounds GxBoxTree3f::unite(const Bounds& a, const Bounds& b) {
    Bounds u;
    for (int k = 0; k < 3; ++k) {
        u.lo[k] = std::min(a.lo[k], b.lo[k]);
        u.hi[k] = std::max(a.hi[k], b.hi[k]);
    }
    return u;
}

// Half the surface area, enough for comparing costs since the factor two cancels; a 1 x 2 x 3 box
// gives 2 + 6 + 3 = 11, and a box flat in two axes gives 0.
float GxBoxTree3f::halfArea(const Bounds& b) {
    const float dx = b.hi[0] - b.lo[0], dy = b.hi[1] - b.lo[1], dz = b.hi[2] - b.lo[2];
    return dx * dy + dy * dz + dz * dx;
}

// Widens every side by 0.1 of the largest side: a box from the origin to (1, 2, 4) gets margin
// 0.4, so lo = -0.4 and hi = (1.4, 2.4, 4.4). A box of zero size on all axes gets no margin, so
// any change of it moves its leaf. The margin is the same on both sides, so the centre is
// unchanged.
GxBoxTree3f::Bounds GxBoxTree3f::fattened(const Bounds& b) {
    const float side = std::max({b.hi[0] - b.lo[0], b.hi[1] - b.lo[1], b.hi[2] - b.lo[2]});
    const float margin = kFatMargin * side;
    Bounds f;
    for (int k = 0; k < 3; ++k) {
        f.lo[k] = b.lo[k] - margin;
        f.hi[k] = b.hi[k] + margin;
    }
    return f;
}

// ---------------------------------------------------------------------------------------
// Checks and storage

unsigned GxBoxTree3f::checkBox(const float* box, const char* method) const {
    // box[k] is the minimum and box[k + 3] the maximum of axis k; the negated form also refuses
    // NaN, whose comparisons are all false.
    if (!box) return GxErrorState::fail(kClass, method, "pBBox != NULL", 1);
    for (int k = 0; k < 3; ++k)
        if (!(std::isfinite(box[k]) && std::isfinite(box[k + 3]) && box[k] <= box[k + 3]))
            return GxErrorState::fail(kClass, method, "finite box with min <= max", 1);
    return 1;
}

// Deleted ids have live cleared, so they fail here until newRecord hands them out again.
unsigned GxBoxTree3f::checkRecord(int boxId, const char* method) const {
    if (boxId < 0 || boxId >= m_records.length() || !m_records[boxId].live)
        return GxErrorState::fail(kClass, method, "(bboxId >= 0) && (bboxId < records) && live", 5);
    return 1;
}

// Guards the edits that need a built tree; while a block is open the tree is empty and the new
// leaves wait in m_pending.
unsigned GxBoxTree3f::checkNoBlock(const char* method) const {
    if (m_blockOpen) return GxErrorState::fail(kClass, method, "!blockAddFlag", 5);
    return 1;
}

// Reserves room beyond the current lengths without counting free-list entries, so the appends in
// newNode and newRecord cannot fail afterwards; on failure nothing has been changed yet.
unsigned GxBoxTree3f::makeRoom(int nodes, int records) {
    if (!m_nodes.preallocate(m_nodes.length() + nodes) ||
        !m_records.preallocate(m_records.length() + records))
        return GxErrorState::passOn();
    return 1;
}

// Reuses the most recently deleted record, or appends one, which needs a prior makeRoom; the
// caller links the record's leaf.
int GxBoxTree3f::newRecord(const float* box, int externalId) {
    int id = m_freeRecord;
    if (id >= 0) {
        m_freeRecord = m_records[id].nextFree;
    } else {
        id = m_records.length();
        m_records.append(Record());  // room was made
    }
    Record& r = m_records[id];
    std::copy(box, box + 3, r.box.lo);
    std::copy(box + 3, box + 6, r.box.hi);
    r.externalId = externalId;
    r.nextFree = -1;
    r.live = true;
    return id;
}

// The free list's link lives in parent; a reused node is reset so no stale children, height or
// record survive.
int GxBoxTree3f::newNode() {
    int n = m_freeNode;
    if (n >= 0) {
        m_freeNode = m_nodes[n].parent;
        m_nodes[n] = Node();
    } else {
        n = m_nodes.length();
        m_nodes.append(Node());  // room was made
    }
    return n;
}

// Resetting sets record to -1, so a free node never passes isLeaf.
void GxBoxTree3f::freeNode(int node) {
    m_nodes[node] = Node();
    m_nodes[node].parent = m_freeNode;
    m_freeNode = node;
}

// Drops every box and node, so all earlier box ids become invalid; m_stack is left alone because
// getIntersections clears it on each call.
void GxBoxTree3f::clearAll() {
    m_nodes.clear();
    m_records.clear();
    m_pending.clear();
    m_root = m_freeNode = m_freeRecord = -1;
    m_blockOpen = false;
}

// Leaf heights are 0, so the +1 makes a single box count as height 1.
int GxBoxTree3f::height() const { return m_root < 0 ? 0 : m_nodes[m_root].height + 1; }

// ---------------------------------------------------------------------------------------
// Tree edits

void GxBoxTree3f::refit(int node) {
    // Both children must already be up to date, which is why every walk refits from the bottom up.
    Node& n = m_nodes[node];
    const Node& a = m_nodes[n.child[0]];
    const Node& b = m_nodes[n.child[1]];
    n.box = unite(a.box, b.box);
    n.height = 1 + std::max(a.height, b.height);
}

// Puts `to` where `from` hangs below `parent` (-1: the root).
void GxBoxTree3f::replaceChild(int parent, int from, int to) {
    // Any slot other than child[0] == from is taken as child[1], so `from` must be a child of
    // `parent`.
    if (parent < 0)
        m_root = to;
    else
        m_nodes[parent].child[m_nodes[parent].child[0] == from ? 0 : 1] = to;
}

// Lifts the taller child `side` of `a` into a's place; a keeps its other child and takes the
// shorter grandchild. Returns the node now in a's place.
int GxBoxTree3f::rotateUp(int a, int side) {
    // Example: a has children L (height 0) and c = child 1 (height 2), and c has children f
    // (height 1) and g (height 0). Then stay = f and move = g. c takes a's place with children a
    // and f, and a keeps L and gets g, so a has height 1 and c height 2, down from 3. When f and g
    // are equally tall, g stays.
    const int c = m_nodes[a].child[side];
    const int f = m_nodes[c].child[0], g = m_nodes[c].child[1];
    const int stay = m_nodes[f].height > m_nodes[g].height ? f : g;
    const int move = stay == f ? g : f;
    const int parent = m_nodes[a].parent;
    m_nodes[c].child[0] = a;
    m_nodes[c].child[1] = stay;
    m_nodes[c].parent = parent;
    m_nodes[a].parent = c;
    m_nodes[a].child[side] = move;
    m_nodes[move].parent = a;
    replaceChild(parent, a, c);
    // a now hangs below c, so it must be refitted first.
    refit(a);
    refit(c);
    return c;
}

// Only nodes of height 2 or more can have children whose heights differ by more than one. Returns
// the node now standing in a's place, which the caller must use instead of a.
int GxBoxTree3f::balance(int a) {
    if (isLeaf(a) || m_nodes[a].height < 2) return a;
    const int skew = m_nodes[m_nodes[a].child[1]].height - m_nodes[m_nodes[a].child[0]].height;
    if (skew > 1) return rotateUp(a, 1);
    if (skew < -1) return rotateUp(a, 0);
    return a;
}

// Balances and refits each ancestor up to the root; following the parent of the node balance
// returns keeps the walk on the path after a rotation.
void GxBoxTree3f::refitUpwards(int node) {
    while (node >= 0) {
        node = balance(node);
        refit(node);
        node = m_nodes[node].parent;
    }
}

// Inserts where the surface added to the tree is least (the area heuristic); one free or
// reserved node must be at hand for the new parent.
void GxBoxTree3f::insertLeaf(int leaf) {
    // An empty tree takes the leaf as root and needs no new parent node.
    if (m_root < 0) {
        m_root = leaf;
        m_nodes[leaf].parent = -1;
        return;
    }
    const Bounds box = m_nodes[leaf].box;
    int sibling = m_root;
    // At each inner node, pairing the leaf with the whole node here is weighed against descending
    // into either child. inherited is the growth of n that both descents pay.
    while (!isLeaf(sibling)) {
        const Node& n = m_nodes[sibling];
        const float combined = halfArea(unite(n.box, box));
        const float here = 2.0f * combined;  // a new parent of n and the leaf
        const float inherited = 2.0f * (combined - halfArea(n.box));  // growth of n itself
        float below[2];
        for (int s = 0; s < 2; ++s) {
            const Node& c = m_nodes[n.child[s]];
            const float grown = halfArea(unite(c.box, box));
            below[s] = inherited + (isLeaf(n.child[s]) ? grown : grown - halfArea(c.box));
        }
        // Stops only when a new parent here is strictly cheaper than both descents; when the
        // children tie, child 1 is taken. Reaching a leaf also ends the search with that leaf as
        // sibling.
        if (here < below[0] && here < below[1]) break;
        sibling = n.child[below[0] < below[1] ? 0 : 1];
    }
    // The new parent takes the sibling's old place, possibly the root, and the walk up from it
    // refits and rebalances.
    const int oldParent = m_nodes[sibling].parent;
    const int parent = newNode();
    Node& p = m_nodes[parent];
    p.parent = oldParent;
    p.child[0] = sibling;
    p.child[1] = leaf;
    m_nodes[sibling].parent = parent;
    m_nodes[leaf].parent = parent;
    replaceChild(oldParent, sibling, parent);
    refitUpwards(parent);
}

// Precondition: the leaf is in the tree. Its parent node is freed and its sibling takes the
// parent's place; the leaf node itself is kept for deleteBBox to free or update to reinsert.
void GxBoxTree3f::removeLeaf(int leaf) {
    if (leaf == m_root) {
        m_root = -1;
        return;
    }
    const int parent = m_nodes[leaf].parent;
    const int grand = m_nodes[parent].parent;
    const int sibling = m_nodes[parent].child[m_nodes[parent].child[0] == leaf ? 1 : 0];
    m_nodes[sibling].parent = grand;
    freeNode(parent);
    m_nodes[leaf].parent = -1;
    replaceChild(grand, parent, sibling);
    // Without a grandparent the sibling is now the root with an unchanged subtree, so nothing
    // needs refitting.
    if (grand >= 0) refitUpwards(grand);
}

// Builds a subtree over leaves[0 .. count) by median splits along the longest side of their
// centres' bounds; the inner nodes must be reserved.
int GxBoxTree3f::buildTopDown(int* leaves, int count) {
    // count is at least one here, which blockAddEnd ensures.
    if (count == 1) return leaves[0];
    Bounds centres;
    // The fat box has the same centre as the exact bounds, because its margin is equal on both
    // sides.
    auto centre = [this](int leaf, int k) {
        const Bounds& b = m_nodes[leaf].box;
        return 0.5f * (b.lo[k] + b.hi[k]);
    };
    for (int k = 0; k < 3; ++k) centres.lo[k] = centres.hi[k] = centre(leaves[0], k);
    for (int i = 1; i < count; ++i)
        for (int k = 0; k < 3; ++k) {
            const float c = centre(leaves[i], k);
            centres.lo[k] = std::min(centres.lo[k], c);
            centres.hi[k] = std::max(centres.hi[k], c);
        }
    // Splits along the axis with the widest spread of centres; ties keep the lower axis, and
    // coinciding centres give axis 0.
    int axis = 0;
    for (int k = 1; k < 3; ++k)
        if (centres.hi[k] - centres.lo[k] > centres.hi[axis] - centres.lo[axis]) axis = k;
    // nth_element puts the `half` smallest centres first, so 5 leaves split into subtrees of 2 and
    // 3. Each call makes one inner node, count - 1 in all, as blockAddEnd reserves.
    const int half = count / 2;
    std::nth_element(leaves, leaves + half, leaves + count,
                     [&](int a, int b) { return centre(a, axis) < centre(b, axis); });
    const int node = newNode();
    const int left = buildTopDown(leaves, half);
    const int right = buildTopDown(leaves + half, count - half);
    m_nodes[node].child[0] = left;
    m_nodes[node].child[1] = right;
    m_nodes[left].parent = node;
    m_nodes[right].parent = node;
    refit(node);
    return node;
}

// ---------------------------------------------------------------------------------------
// Operations

unsigned GxBoxTree3f::setExpectedNoOfBBoxes(int noOfBBoxes) {
    // n boxes need n leaves plus n - 1 inner nodes, so 2n nodes suffice.
    if (noOfBBoxes <= 0)
        return GxErrorState::fail(kClass, "setExpectedNoOfBBoxes", "noOfBBoxes > 0", 5);
    if (!checkNoBlock("setExpectedNoOfBBoxes")) return 0;
    if (!m_records.preallocate(noOfBBoxes) || !m_nodes.preallocate(2 * noOfBBoxes))
        return GxErrorState::passOn();
    return 1;
}

unsigned GxBoxTree3f::add(const float* box, int externalId, int& outBoxId) {
    // Two nodes cover the leaf and the parent insertLeaf may create. outBoxId is written only on
    // success.
    if (!checkNoBlock("add") || !checkBox(box, "add")) return 0;
    if (!makeRoom(2, 1)) return GxErrorState::passOn();
    const int id = newRecord(box, externalId);
    const int leaf = newNode();
    m_nodes[leaf].record = id;
    m_nodes[leaf].box = fattened(m_records[id].box);
    m_records[id].leaf = leaf;
    insertLeaf(leaf);
    outBoxId = id;
    return 1;
}

unsigned GxBoxTree3f::blockAddStart() {
    if (!checkNoBlock("blockAddStart")) return 0;
    // Opening a block discards the current index and all its box ids.
    clearAll();
    m_blockOpen = true;
    return 1;
}

unsigned GxBoxTree3f::blockAdd(const float* box, int externalId, int& outBoxId) {
    if (!m_blockOpen) return GxErrorState::fail(kClass, "blockAdd", "blockAddFlag", 5);
    if (!checkBox(box, "blockAdd")) return 0;
    // Only the leaf is reserved here, because blockAddEnd reserves the inner nodes all at once;
    // m_pending is grown first so its append below cannot fail.
    if (!makeRoom(1, 1) || !m_pending.preallocate(m_pending.length() + 1))
        return GxErrorState::passOn();
    const int id = newRecord(box, externalId);
    const int leaf = newNode();
    m_nodes[leaf].record = id;
    m_nodes[leaf].box = fattened(m_records[id].box);
    m_records[id].leaf = leaf;
    m_pending.append(leaf);
    outBoxId = id;
    return 1;
}

unsigned GxBoxTree3f::blockAddEnd() {
    if (!m_blockOpen) return GxErrorState::fail(kClass, "blockAddEnd", "blockAddFlag", 5);
    // The block is closed before anything can fail, so after a failure the index is usable again,
    // though empty.
    m_blockOpen = false;
    const int count = m_pending.length();
    if (count == 0) return 1;
    // count leaves need count - 1 inner nodes. If they cannot be reserved, the pending boxes and
    // their ids are dropped with everything else.
    if (!makeRoom(count - 1, 0)) {
        clearAll();
        return GxErrorState::passOn();
    }
    // buildTopDown reorders m_pending in place, which is cleared afterwards.
    m_root = buildTopDown(m_pending.data(), count);
    m_nodes[m_root].parent = -1;
    m_pending.clear();
    return 1;
}

unsigned GxBoxTree3f::deleteBBox(int boxId) {
    // The leaf node and then the record go onto their free lists, so this id is the next one
    // newRecord returns.
    if (!checkRecord(boxId, "delete") || !checkNoBlock("delete")) return 0;
    Record& r = m_records[boxId];
    removeLeaf(r.leaf);
    freeNode(r.leaf);
    r.leaf = -1;
    r.live = false;
    r.nextFree = m_freeRecord;
    m_freeRecord = boxId;
    return 1;
}

unsigned GxBoxTree3f::update(int boxId, const float* box) {
    if (!checkRecord(boxId, "update") || !checkNoBlock("update") || !checkBox(box, "update"))
        return 0;
    Record& r = m_records[boxId];
    // The exact bounds are stored first, so queries see them even when the leaf stays where it is.
    std::copy(box, box + 3, r.box.lo);
    std::copy(box + 3, box + 6, r.box.hi);
    if (contains(m_nodes[r.leaf].box, r.box)) return 1;
    // Out of its fat box: take the leaf out and put it back where it now belongs. The
    // parent node freed by the removal is the one the insertion takes.
    removeLeaf(r.leaf);
    // The fat box is rebuilt around the new bounds, so later small moves again stay inside it.
    m_nodes[r.leaf].box = fattened(r.box);
    insertLeaf(r.leaf);
    return 1;
}

// Every node box contains the exact bounds of all records below it, because fat boxes contain
// exact ones and inner boxes are unions; pruning on node boxes therefore loses no overlap.
unsigned GxBoxTree3f::getIntersections(int boxId, GxVec<int>& outExternalIds) {
    if (!checkRecord(boxId, "getIntersections")) return 0;
    outExternalIds.clear();
    if (m_root < 0) return 1;
    const Bounds query = m_records[boxId].box;
    if (!overlaps(m_nodes[m_root].box, query)) return 1;
    // Children are tested before they are pushed: only overlapping nodes enter the stack.
    m_stack.clear();
    if (!m_stack.append(m_root)) return GxErrorState::passOn();
    while (!m_stack.isEmpty()) {
        const Node& node = m_nodes[m_stack.last()];
        m_stack.removeLast();
        // Leaves decide on exact bounds. The queried box is skipped by record rather than by
        // external id, so other boxes sharing its external id are still reported.
        if (node.record >= 0) {
            const Record& r = m_records[node.record];
            if (node.record != boxId && overlaps(r.box, query) &&
                !outExternalIds.append(r.externalId))
                return GxErrorState::passOn();
            continue;
        }
        for (int c : node.child)
            if (overlaps(m_nodes[c].box, query) && !m_stack.append(c))
                return GxErrorState::passOn();
    }
    // Gives the ascending order; equal external ids from different boxes each stay in the list.
    std::sort(outExternalIds.begin(), outExternalIds.end());
    return 1;
}

unsigned GxBoxTree3f::setNewExternalId(int boxId, int externalId) {
    if (!checkRecord(boxId, "setNewExternalId") || !checkNoBlock("setNewExternalId")) return 0;
    // Only the id reported by queries changes; the tree is left as it is.
    m_records[boxId].externalId = externalId;
    return 1;
}

unsigned GxBoxTree3f::reset() {
    if (!checkNoBlock("reset")) return 0;
    clearAll();
    return 1;
}

// Copies into locals first, so this index changes only once every copy has succeeded and is
// emptied on failure. m_stack is scratch and is not copied, and an open block in `other` stays
// open in the copy.
unsigned GxBoxTree3f::init(const GxBoxTree3f& other) {
    if (this == &other) return 1;
    GxVec<Node> nodes;
    GxVec<Record> records;
    GxVec<int> pending;
    if (!nodes.copyFrom(other.m_nodes) || !records.copyFrom(other.m_records) ||
        !pending.copyFrom(other.m_pending)) {
        clearAll();
        return GxErrorState::passOn();
    }
    m_nodes.swap(nodes);
    m_records.swap(records);
    m_pending.swap(pending);
    m_root = other.m_root;
    m_freeNode = other.m_freeNode;
    m_freeRecord = other.m_freeRecord;
    m_blockOpen = other.m_blockOpen;
    return 1;
}
