/*
 * Ties each box record in m_boxes to one interval per axis hierarchy: the record holds the three
 * interval ids, and each interval holds the box id. Adding and updating walk axes 0, 1, 2 and,
 * when one axis fails, undo the axes already done. Freed records form a stack linked through
 * nextFree and headed by m_freeHead. A query collects one answer per axis in m_axisResults and
 * intersects them through the two hash sets. blockAdd works only while m_blockAddFlag is set; add,
 * deleteBBox, update, setNewExternalId, reset and setExpectedNoOfBBoxes work only while it is
 * clear.
 */
#include "mesh/GxBBoxSorter3f.h"

#include <utility>

#include "toolkit/GxErrorState.h"

namespace {

// Axes ordered by answer length, shortest first (equal lengths keep the lower axis first).
struct AxisOrder {
    int smallest, middle, largest;
};

// Example: lengths 7, 5, 2 give smallest 1 and middle 0 after the first test; then 7 > 2 makes
// largest 0 and middle 2; then 5 > 2 swaps them to smallest 2, middle 1, largest 0.
AxisOrder orderByLength(const GxVec<int> (&answers)[GxBBoxSorter3f::kDim]) {
    AxisOrder o{0, 1, 2};
    if (answers[0].length() > answers[1].length()) {
        o.smallest = 1;
        o.middle = 0;
    }
    if (answers[o.middle].length() > answers[2].length()) {
        o.largest = o.middle;
        o.middle = 2;
    }
    if (answers[o.smallest].length() > answers[o.middle].length()) std::swap(o.smallest, o.middle);
    return o;
}

}  // namespace

GxBBoxSorter3f::GxBBoxSorter3f() = default;

GxBBoxSorter3f::GxBBoxSorter3f(int expectedNoOfBBoxes) {
    setExpectedNoOfBBoxes(expectedNoOfBBoxes);
}

GxBBoxSorter3f::GxBBoxSorter3f(const GxBBoxSorter3f& other) { init(other); }

GxBBoxSorter3f& GxBBoxSorter3f::operator=(const GxBBoxSorter3f& other) {
    init(other);
    return *this;
}

unsigned GxBBoxSorter3f::_checkNoBlock(const char* method) const {
    return m_blockAddFlag ? GxErrorState::fail("GxBBoxSorter", method, "!blockAddFlag", 5) : 1;
}

// A freed record has dim 0, so hasIntervals refuses a deleted box id until _register hands that id
// out again.
unsigned GxBBoxSorter3f::_checkBox(int boxId, const char* method) const {
    if (boxId < 0 || boxId >= m_boxes.length())
        return GxErrorState::fail("GxBBoxSorter", method,
                                  "(bboxId >= 0 ) && (bboxId < vBBoxInfo.length())", 5);
    if (!m_boxes[boxId].hasIntervals())
        return GxErrorState::fail("GxBBoxSorter", method, "pBBoxInfo->aIntervalId != NULL", 5);
    return 1;
}

unsigned GxBBoxSorter3f::setExpectedNoOfBBoxes(int noOfBBoxes) {
    if (noOfBBoxes <= 0)
        return GxErrorState::fail("GxBBoxSorter", "setExpectedNoOfBBoxes", "noOfBBoxes > 0", 5);
    if (!_checkNoBlock("setExpectedNoOfBBoxes")) return GxErrorState::passOn();
    if (!m_boxes.preallocate(noOfBBoxes)) {
        return GxErrorState::passOn();
    }
    for (GxIntervalHierarchy& axis : m_axes)
        if (!axis.setExpectedNoOfIntervals(noOfBBoxes)) {
            return GxErrorState::passOn();
        }
    return 1;
}

// Gives back the record that a failed _register took. If the record list grew, the record was
// appended and is removed again. Otherwise it came off the free-list head and is pushed back
// there, so the free list ends as it was.
void GxBBoxSorter3f::_releaseRecord(int boxId, int recordsBefore) {
    if (m_boxes.length() > recordsBefore) {
        m_boxes.removeLast();
        return;
    }
    GxBBoxInfo3f& info = m_boxes[boxId];
    info.setDim(0);
    info.externalId = -1;
    info.nextFree = m_freeHead;
    m_freeHead = boxId;
}

unsigned GxBBoxSorter3f::_register(const float* box, int externalId, int& outBoxId, bool block) {
    const char* method = block ? "blockAdd" : "add";
    if (!box) return GxErrorState::fail("GxBBoxSorter", method, "pBBox != NULL", 5);
    if (block && !m_blockAddFlag)
        return GxErrorState::fail("GxBBoxSorter", method, "blockAddFlag", 5);
    if (!block && m_blockAddFlag)
        return GxErrorState::fail("GxBBoxSorter", method, "!blockAddFlag", 5);

    const int recordsBefore = m_boxes.length();
    // Reuse pops the free-list head, so the box id deleted last is the one handed out first.
    int id = m_freeHead;
    if (id >= 0) {
        m_freeHead = m_boxes[id].nextFree;
        m_boxes[id].nextFree = -1;
    } else {
        if (!m_boxes.append(GxBBoxInfo3f())) {
            return GxErrorState::passOn();
        }
        id = m_boxes.length() - 1;
    }
    GxBBoxInfo3f& info = m_boxes[id];
    info.setDim(kDim);
    info.externalId = externalId;
    // Each axis's record count before its add, handed to _undoAdd when a later axis fails.
    int axisRecordsBefore[kDim];
    for (int k = 0; k < kDim; ++k) {
        axisRecordsBefore[k] = m_axes[k].recordCount();
        int intervalId = -1;
        // Axis k reads its bounds from box[k] and box[k + 3]; for k = 1 that is minimum y at
        // box[1] and maximum y at box[4].
        const unsigned added = block ? m_axes[k].blockAdd(box[k], box[k + kDim], id, intervalId)
                                     : m_axes[k].add(box[k], box[k + kDim], id, intervalId);
        if (!added) {
            // Only axes before k are rolled back, in reverse order, because axis k itself reported
            // failure.
            for (int j = k - 1; j >= 0; --j) {
                if (block)
                    m_axes[j]._discardLastBlockAdd();
                else
                    m_axes[j]._undoAdd(info.intervalId(j), axisRecordsBefore[j]);
            }
            _releaseRecord(id, recordsBefore);
            return GxErrorState::passOn();
        }
        info.setIntervalId(k, intervalId);
    }
    outBoxId = id;
    return 1;
}

unsigned GxBBoxSorter3f::add(const float* box, int externalId, int& outBoxId) {
    return _register(box, externalId, outBoxId, false);
}

unsigned GxBBoxSorter3f::blockAdd(const float* box, int externalId, int& outBoxId) {
    return _register(box, externalId, outBoxId, true);
}

unsigned GxBBoxSorter3f::blockAddStart() {
    if (m_blockAddFlag)
        return GxErrorState::fail("GxBBoxSorter", "blockAddStart", "!blockAddFlag", 5);
    // Box records refer to intervals of the hierarchies, which start over here: keeping
    // the records would leave them pointing at other boxes' intervals.
    _empty();
    for (GxIntervalHierarchy& axis : m_axes) axis.blockAddStart();
    m_blockAddFlag = 1;
    return 1;
}

unsigned GxBBoxSorter3f::blockAddEnd() {
    if (!m_blockAddFlag)
        return GxErrorState::fail("GxBBoxSorter", "blockAddEnd", "blockAddFlag", 5);
    // The flag is cleared first, so the index leaves block mode whether the build succeeds or not.
    m_blockAddFlag = 0;
    for (GxIntervalHierarchy& axis : m_axes) {
        if (axis.blockAddEnd()) continue;
        // A failing axis makes all three discard the block, finished ones included, and the index
        // is emptied, so no record is left referring to a half-built axis.
        for (GxIntervalHierarchy& other : m_axes) other._abandonBlock();
        _empty();
        return GxErrorState::passOn();
    }
    return 1;
}

unsigned GxBBoxSorter3f::deleteBBox(int boxId) {
    if (!_checkBox(boxId, "delete") || !_checkNoBlock("delete")) return GxErrorState::passOn();
    GxBBoxInfo3f& info = m_boxes[boxId];
    for (int k = 0; k < kDim; ++k)
        if (!m_axes[k].deleteInterval(info.intervalId(k))) {
            return GxErrorState::passOn();
        }
    // The record goes on top of the free list; a second delete of the same id fails in _checkBox
    // because dim is now 0.
    info.setDim(0);
    info.externalId = -1;
    info.nextFree = m_freeHead;
    m_freeHead = boxId;
    return 1;
}

unsigned GxBBoxSorter3f::update(int boxId, const float* box) {
    if (!_checkBox(boxId, "update") || !_checkNoBlock("update")) return GxErrorState::passOn();
    if (!box) return GxErrorState::fail("GxBBoxSorter", "update", "pBBox != NULL", 5);
    const GxBBoxInfo3f& info = m_boxes[boxId];
    float oldMin[kDim], oldMax[kDim];
    // All old bounds are read before any axis changes, so a failure on axis k can restore axes 0
    // to k - 1.
    for (int k = 0; k < kDim; ++k) m_axes[k].getValues(info.intervalId(k), oldMin[k], oldMax[k]);
    for (int k = 0; k < kDim; ++k) {
        if (m_axes[k].update(info.intervalId(k), box[k], box[k + kDim])) continue;
        for (int j = k - 1; j >= 0; --j) m_axes[j].update(info.intervalId(j), oldMin[j], oldMax[j]);
        return GxErrorState::passOn();
    }
    return 1;
}

unsigned GxBBoxSorter3f::getIntersections(int boxId, GxVec<int>& outExternalIds) {
    if (!_checkBox(boxId, "getIntersections")) return GxErrorState::passOn();
    outExternalIds.clear();
    const GxBBoxInfo3f& info = m_boxes[boxId];
    for (int k = 0; k < kDim; ++k)
        if (!m_axes[k].getIntersections(info.intervalId(k), m_axisResults[k])) {
            return GxErrorState::passOn();
        }
    // Starting from the shortest answer keeps the first hash set small, and an empty answer on any
    // axis ends the query at once.
    const AxisOrder o = orderByLength(m_axisResults);
    if (m_axisResults[o.smallest].isEmpty()) return 1;

    m_smallestSet.reset();
    m_commonSet.reset();
    if (!m_smallestSet.add(m_axisResults[o.smallest])) {
        return GxErrorState::passOn();
    }
    unsigned found = 0;
    // Example: smallest {4, 7} and middle {7, 9, 4} leave {7, 4} in the common set; largest {1, 4,
    // 7} then yields the external ids of boxes 4 and 7, in that order.
    for (int boxIdOnAxis : m_axisResults[o.middle]) {
        m_smallestSet.test(boxIdOnAxis, found);
        if (found && !m_commonSet.add(boxIdOnAxis)) {
            return GxErrorState::passOn();
        }
    }
    if (m_commonSet.length() == 0) return 1;
    for (int boxIdOnAxis : m_axisResults[o.largest]) {
        m_commonSet.test(boxIdOnAxis, found);
        // Output order follows the longest answer; box ids are turned into external ids only here.
        if (found && !outExternalIds.append(m_boxes[boxIdOnAxis].externalId)) {
            return GxErrorState::passOn();
        }
    }
    return 1;
}

unsigned GxBBoxSorter3f::setNewExternalId(int boxId, int externalId) {
    if (!_checkBox(boxId, "setNewExternalId") || !_checkNoBlock("setNewExternalId"))
        return GxErrorState::passOn();
    // Only the record changes, because the hierarchies store box ids, not external ids.
    m_boxes[boxId].externalId = externalId;
    return 1;
}

// Leaves m_blockAddFlag alone; blockAddStart and blockAddEnd set or clear it themselves.
void GxBBoxSorter3f::_empty() {
    for (GxIntervalHierarchy& axis : m_axes) axis.reset();
    m_boxes.clear();
    m_freeHead = -1;
}

unsigned GxBBoxSorter3f::reset() {
    // reset cannot abandon an open block build.
    if (!_checkNoBlock("reset")) return GxErrorState::passOn();
    _empty();
    m_blockAddFlag = 0;
    return 1;
}

unsigned GxBBoxSorter3f::init(const GxBBoxSorter3f& other) {
    if (this == &other) return 1;
    // Any open block build on this index is abandoned before the copy, so no half-built hierarchy
    // survives it.
    for (GxIntervalHierarchy& axis : m_axes) axis._abandonBlock();
    m_blockAddFlag = 0;
    for (int k = 0; k < kDim; ++k)
        if (!m_axes[k].init(other.m_axes[k])) {
            for (GxIntervalHierarchy& axis : m_axes) axis._abandonBlock();
            _empty();
            return GxErrorState::passOn();
        }
    if (!m_boxes.copyFrom(other.m_boxes)) {
        for (GxIntervalHierarchy& axis : m_axes) axis._abandonBlock();
        _empty();
        return GxErrorState::passOn();
    }
    // The free-list head is copied along with the records, whose nextFree links it indexes.
    m_freeHead = other.m_freeHead;
    m_blockAddFlag = other.m_blockAddFlag;
    return 1;
}
