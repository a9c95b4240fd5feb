/*
 * Keeps interval records in m_intervals, indexed by interval id, and places each live one in a
 * tree of GxIHNode under m_root. A record's node pointer names the node whose list holds it, and a
 * null pointer marks a free record. Freed records form a list threaded through their externalId
 * fields and headed by m_freeHead, which adding pops before it appends. In block mode records are
 * only collected in m_blockIds and enter the tree together in blockAddEnd(). getIntersections()
 * walks the tree with the member stack and hands results over in batches.
 */
#include "mesh/GxIntervalHierarchy.h"

#include <algorithm>

#include "toolkit/GxAlloc.h"
#include "toolkit/GxErrorState.h"

namespace {

// Query results are collected in small batches before they go to the caller's list.
constexpr int kResultBatch = 32;

// Grows out once by n and copies the batch behind its old end, instead of appending the ids one at
// a time.
unsigned appendBatch(GxVec<int>& out, const int* batch, int n) {
    const int at = out.length();
    if (!out.setLength(at + n)) return GxErrorState::passOn();
    std::copy(batch, batch + n, out.data() + at);
    return 1;
}

}  // namespace

// A non-positive count or a failed reservation is reported through GxErrorState; the object stays
// usable, only without the reserved room.
GxIntervalHierarchy::GxIntervalHierarchy(int expectedNoOfIntervals) {
    setExpectedNoOfIntervals(expectedNoOfIntervals);
}

GxIntervalHierarchy::GxIntervalHierarchy(const GxIntervalHierarchy& other) { init(other); }

// init() returns at once when given this object, so a = a leaves a unchanged.
GxIntervalHierarchy& GxIntervalHierarchy::operator=(const GxIntervalHierarchy& other) {
    init(other);
    return *this;
}

// An id in range may still belong to a freed record; _checkLive is the separate test for that.
unsigned GxIntervalHierarchy::_checkId(int intervalId, const char* method) const {
    if (intervalId >= 0 && intervalId < m_intervals.length()) return 1;
    return GxErrorState::fail("GxIntvlHier", method,
                              "(intervalId >= 0) && (intervalId < vIntervalInfo.length())", 5);
}

unsigned GxIntervalHierarchy::_checkNoBlock(const char* method) const {
    return m_blockAddFlag ? GxErrorState::fail("GxIntvlHier", method, "!blockAddFlag", 5) : 1;
}

// A registered interval sits in a node; a free record does not.
unsigned GxIntervalHierarchy::_checkLive(int intervalId, const char* method) const {
    return m_intervals[intervalId].node ? 1 : GxErrorState::fail("GxIntvlHier", method, "found", 5);
}

// Refused in block mode. Only the record array is reserved; tree nodes come as intervals are
// placed.
unsigned GxIntervalHierarchy::setExpectedNoOfIntervals(int n) {
    if (n <= 0)
        return GxErrorState::fail("GxIntvlHier", "setExpectedNoOfIntervals", "noOfIntervals > 0",
                                  5);
    if (!_checkNoBlock("setExpectedNoOfIntervals")) return GxErrorState::passOn();
    if (!m_intervals.preallocate(n)) {
        return GxErrorState::passOn();
    }
    return 1;
}

unsigned GxIntervalHierarchy::_newRecord(float left, float right, int externalId,
                                         int& outIntervalId, const char* method) {
    // Pops the free list. After deleting 3 and then 5, the head is 5 and record 5 holds 3, so the
    // next two adds get ids 5 and 3.
    int id = m_freeHead;
    if (id >= 0) {
        m_freeHead = m_intervals[id].externalId;
    } else {
        if (!m_intervals.append(GxIHIntervalInfo{})) {
            return GxErrorState::passOn(method);
        }
        id = m_intervals.length() - 1;
    }
    GxIHIntervalInfo& rec = m_intervals[id];
    rec.externalId = externalId;
    rec.left = left;
    rec.right = right;
    // The record stays outside the tree, and so fails _checkLive, until the caller places it.
    rec.node = nullptr;
    outIntervalId = id;
    return 1;
}

void GxIntervalHierarchy::_freeRecord(int intervalId) {
    GxIHIntervalInfo& rec = m_intervals[intervalId];
    rec.node = nullptr;
    // Clearing node and pushing the id onto the free list is what makes the id fail _checkLive and
    // be handed out next.
    rec.externalId = m_freeHead;
    m_freeHead = intervalId;
}

unsigned GxIntervalHierarchy::_insertAtRoot(int intervalId) {
    // m_root.add takes a list of ids, so a single insert goes through the member list, which is
    // reused instead of building a fresh list each time.
    m_singleId.clear();
    if (!m_singleId.append(intervalId) || !m_root.add(m_singleId, m_intervals)) {
        return GxErrorState::passOn();
    }
    return 1;
}

void GxIntervalHierarchy::_removeFromTree(int intervalId) {
    GxIHIntervalInfo& rec = m_intervals[intervalId];
    // The node is read before rec.node is cleared because the removal, shrink and prune all start
    // from it; the interval must be live here.
    GxIHNode* held = rec.node;
    held->deleteSimple(intervalId);
    rec.node = nullptr;
    held->shrink();
    GxIHNode::prune(held);
}

unsigned GxIntervalHierarchy::add(float left, float right, int externalId, int& outIntervalId) {
    // Written as !(left < right) so that a NaN bound is refused as well.
    if (!(left < right))
        return GxErrorState::fail("GxIntvlHier", "add", "leftValue < rightValue", 5);
    if (!_checkNoBlock("add")) return GxErrorState::passOn();
    // Counting records before the add lets _undoAdd tell an appended record from a recycled one.
    const int recordsBefore = m_intervals.length();
    int id = -1;
    if (!_newRecord(left, right, externalId, id, "add")) return GxErrorState::passOn();
    if (!_insertAtRoot(id)) {
        _undoAdd(id, recordsBefore);
        return GxErrorState::passOn();
    }
    outIntervalId = id;
    return 1;
}

// A new record goes away, a recycled one goes back to the head of the free list.
void GxIntervalHierarchy::_undoAdd(int intervalId, int recordsBefore) {
    // A failed insert may already have put the interval in a node, so the interval leaves the tree
    // before its record is released.
    if (m_intervals[intervalId].node) _removeFromTree(intervalId);
    if (m_intervals.length() > recordsBefore)
        m_intervals.removeLast();
    else
        _freeRecord(intervalId);
}

unsigned GxIntervalHierarchy::blockAddStart() {
    if (m_blockAddFlag)
        return GxErrorState::fail("GxIntvlHier", "blockAddStart", "!blockAddFlag", 5);
    // reset() runs before the flag is set because reset() refuses in block mode; it also empties
    // the free list.
    reset();
    m_blockAddFlag = 1;
    return 1;
}

unsigned GxIntervalHierarchy::blockAdd(float left, float right, int externalId,
                                       int& outIntervalId) {
    if (!(left < right))
        return GxErrorState::fail("GxIntvlHier", "blockAdd", "leftValue < rightValue", 5);
    if (!m_blockAddFlag) return GxErrorState::fail("GxIntvlHier", "blockAdd", "blockAddFlag", 5);
    int id = -1;
    if (!_newRecord(left, right, externalId, id, "blockAdd")) return GxErrorState::passOn();
    // With the free list emptied by blockAddStart and deletes refused in block mode, _newRecord
    // has appended, so removeLast drops exactly the new record.
    if (!m_blockIds.append(id)) {
        m_intervals.removeLast();
        return GxErrorState::passOn();
    }
    outIntervalId = id;
    return 1;
}

void GxIntervalHierarchy::_discardLastBlockAdd() {
    m_blockIds.removeLast();
    m_intervals.removeLast();
}

void GxIntervalHierarchy::_abandonBlock() {
    // The flag drops first, since reset() would refuse while it is set.
    m_blockAddFlag = 0;
    reset();
}

unsigned GxIntervalHierarchy::blockAddEnd() {
    if (!m_blockAddFlag) return GxErrorState::fail("GxIntvlHier", "blockAddEnd", "blockAddFlag", 5);
    // Block mode ends before the build so that reset() can clean up after a failed one; an empty
    // block builds nothing and succeeds.
    m_blockAddFlag = 0;
    const bool built = m_blockIds.isEmpty() || m_root.add(m_blockIds, m_intervals);
    // The id list and the shared split scratch are released whether or not the build succeeded.
    m_blockIds.freeAll();
    GxIHNode::releaseScratch();
    if (!built) {
        reset();
        return GxErrorState::passOn();
    }
    return 1;
}

unsigned GxIntervalHierarchy::deleteInterval(int intervalId) {
    if (!_checkId(intervalId, "delete") || !_checkNoBlock("delete") ||
        !_checkLive(intervalId, "delete"))
        return GxErrorState::passOn();
    if (m_intervals[intervalId].externalId == -1)
        return GxErrorState::fail("GxIntvlHier", "IntervalInfoDelete",
                                  "pIntervalInfo->externalId != -1", 5);
    // The tree removal comes first because _freeRecord overwrites externalId and clears the node
    // pointer that _removeFromTree reads.
    _removeFromTree(intervalId);
    _freeRecord(intervalId);
    return 1;
}

unsigned GxIntervalHierarchy::update(int intervalId, float newLeft, float newRight) {
    if (!(newLeft < newRight))
        return GxErrorState::fail("GxIntvlHier", "update", "newLeftValue < newRightValue", 5);
    if (!_checkId(intervalId, "update") || !_checkNoBlock("update") ||
        !_checkLive(intervalId, "update"))
        return GxErrorState::passOn();
    // Room to fall back on: the old interval can always go back into the root's list.
    if (!m_root.reserveEntries(1) || !m_singleId.preallocate(1)) {
        return GxErrorState::passOn();
    }
    GxIHIntervalInfo& rec = m_intervals[intervalId];
    const float oldLeft = rec.left;
    const float oldRight = rec.right;
    GxIHNode* held = rec.node;
    held->deleteSimple(intervalId);
    rec.node = nullptr;
    GxIHNode* start = held->shrink();

    // The new bounds go into the record before the add, because the nodes read bounds from
    // m_intervals.
    rec.left = newLeft;
    rec.right = newRight;
    m_singleId.clear();
    // Cannot fail, because room for one id was reserved above.
    m_singleId.append(intervalId);
    // On failure the interval may already sit in some node. It is taken out, gets its old bounds
    // back and goes into the root's list through the reserved entry.
    if (!start->add(m_singleId, m_intervals)) {
        if (GxIHNode* placed = rec.node) {
            placed->deleteSimple(intervalId);
            rec.node = nullptr;
            placed->shrink();
        }
        rec.left = oldLeft;
        rec.right = oldRight;
        m_root.placeEntry(intervalId, m_intervals);
        // The old node is pruned only after the interval has a place again, on both paths.
        GxIHNode::prune(held);
        return GxErrorState::passOn();
    }
    // The node the interval went into may lie below nodes that do not cover its new place.
    start->extendAncestorsBy(newLeft, newRight);
    if (!GxIHNode::prune(held)) {
        return GxErrorState::passOn();
    }
    return 1;
}

unsigned GxIntervalHierarchy::_growStack() {
    // Capacity goes 0, 100, 200 and so on. The old entries are copied so that a query in progress
    // keeps its pending nodes, and a failed allocation leaves the old stack as it was.
    const int newCapacity = m_stackCapacity + STACKADDSIZE;
    const GxIHNode** grown = gxNewArray<const GxIHNode*>(static_cast<std::size_t>(newCapacity));
    if (!grown) {
        return GxErrorState::fail(
            "GxIntvlHier", "getIntersections",
            m_stack ? "Allocation failed: apNewStack = new GxIHNode*[nAllocStack+STACKADDSIZE]"
                    : "Allocation failed: apStack = new GxIHNode*[STACKADDSIZE]",
            20);
    }
    if (m_stack) std::copy(m_stack.get(), m_stack.get() + m_stackCapacity, grown);
    m_stack.reset(grown);
    m_stackCapacity = newCapacity;
    return 1;
}

unsigned GxIntervalHierarchy::getIntersections(int intervalId, GxVec<int>& out) {
    if (!_checkId(intervalId, "getIntersections") || !_checkNoBlock("getIntersections") ||
        !_checkLive(intervalId, "getIntersections"))
        return GxErrorState::passOn();
    out.clear();
    // The stack is allocated on the first query and kept across later queries and reset().
    if (!m_stack && !_growStack()) return GxErrorState::passOn();

    const float queryLeft = m_intervals[intervalId].left;
    const float queryRight = m_intervals[intervalId].right;
    // Results gather in a local array and reach out in batches of kResultBatch, so out is resized
    // once per batch.
    int batch[kResultBatch];
    int batchLength = 0;
    int top = 0;
    // Only nodes whose extent overlaps the query are pushed; a root lying off to the side ends the
    // query with out empty.
    if (m_root.overlaps(queryLeft, queryRight)) m_stack[top++] = &m_root;
    while (top > 0) {
        const GxIHNode* node = m_stack[--top];
        for (const GxIHNode::Entry& e : node->entries()) {
            // Closed test: [0,1] and [1,2] overlap. Entries carry their own bounds and external
            // id, so the walk never reads m_intervals.
            if (e.id == intervalId || !(queryLeft <= e.right && e.left <= queryRight)) continue;
            batch[batchLength++] = e.externalId;
            if (batchLength == kResultBatch) {
                if (!appendBatch(out, batch, batchLength)) {
                    return GxErrorState::passOn();
                }
                batchLength = 0;
            }
        }
        for (int c = 0; c < 2; ++c) {
            const GxIHNode* child = node->child(c);
            if (!child || !child->overlaps(queryLeft, queryRight)) continue;
            // The stack grows only when it is full; a failure there empties out instead of leaving
            // part of the answer.
            if (top == m_stackCapacity && !_growStack()) {
                out.clear();
                return GxErrorState::passOn();
            }
            m_stack[top++] = child;
        }
    }
    // Flushes the partly filled last batch.
    if (batchLength > 0 && !appendBatch(out, batch, batchLength)) {
        return GxErrorState::passOn();
    }
    return 1;
}

unsigned GxIntervalHierarchy::setNewExternalId(int intervalId, int externalId) {
    if (!_checkId(intervalId, "SetNewExternalId") || !_checkNoBlock("SetNewExternalId") ||
        !_checkLive(intervalId, "SetNewExternalId"))
        return GxErrorState::passOn();
    GxIHIntervalInfo& rec = m_intervals[intervalId];
    rec.externalId = externalId;
    // Both copies change, because queries report the external id stored in the node entry, not the
    // one in the record.
    rec.node->findEntry(intervalId)->externalId = externalId;
    return 1;
}

unsigned GxIntervalHierarchy::getValues(int intervalId, float& left, float& right) const {
    if (!_checkId(intervalId, "GetValues")) return GxErrorState::passOn();
    // In block mode the records are not yet in nodes, so the live test is skipped and any
    // block-added interval can be read.
    if (!m_blockAddFlag && !_checkLive(intervalId, "GetValues")) return GxErrorState::passOn();
    left = m_intervals[intervalId].left;
    right = m_intervals[intervalId].right;
    return 1;
}

unsigned GxIntervalHierarchy::reset() {
    if (!_checkNoBlock("Reset")) return GxErrorState::passOn();
    // The capacities of the record and id lists, the query stack and m_singleId are kept for the
    // next round.
    m_root.makeEmpty();
    m_intervals.clear();
    m_freeHead = -1;
    m_blockIds.clear();
    return 1;
}

unsigned GxIntervalHierarchy::clear() {
    if (!_checkNoBlock("clear")) return GxErrorState::passOn();
    m_root.makeEmpty();
    // Unlike reset(), this frees storage, including the query stack, which the next query
    // allocates again.
    m_intervals.freeAll();
    m_freeHead = -1;
    m_blockIds.freeAll();
    m_singleId.freeAll();
    m_stack.reset();
    m_stackCapacity = 0;
    return 1;
}

void GxIntervalHierarchy::_linkRecordsToNodes() {
    // Copied records still point into the other hierarchy's nodes, so every pointer is cleared and
    // then set from the entries of this tree's own nodes; free records stay null.
    for (GxIHIntervalInfo& rec : m_intervals) rec.node = nullptr;
    m_root.forEachNode([this](GxIHNode* node) {
        for (const GxIHNode::Entry& e : node->entries()) m_intervals[e.id].node = node;
    });
}

unsigned GxIntervalHierarchy::init(const GxIntervalHierarchy& other) {
    if (this == &other) return 1;
    // Block mode is dropped first so that reset() can empty this hierarchy if a copy fails.
    m_blockAddFlag = 0;
    m_root.makeEmpty();
    if (!m_intervals.copyFrom(other.m_intervals) || !m_blockIds.copyFrom(other.m_blockIds) ||
        !m_root.copySubtreeFrom(other.m_root)) {
        reset();
        return GxErrorState::passOn();
    }
    // The free list and block flag are copied as they are, since records keep their ids and
    // positions in the copy.
    m_freeHead = other.m_freeHead;
    m_blockAddFlag = other.m_blockAddFlag;
    _linkRecordsToNodes();
    return 1;
}
