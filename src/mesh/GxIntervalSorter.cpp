/*
 * Answers the same overlap queries as the interval hierarchy with a flat array of markers, each
 * holding an interval's bounds and id. The first m_sortedCount markers form a run sorted by left
 * bound. add() and update() append to an unsorted tail, and deleted or replaced markers stay
 * behind with id -1 until they are compacted. Each record stores the index of its marker, so every
 * step that moves markers relinks them. A query binary-searches the run between queryLeft minus
 * the longest interval length and queryRight, then scans the whole tail, which is merged into the
 * run once it outgrows a limit.
 */
#include "mesh/GxIntervalSorter.h"

#include <algorithm>
#include <cmath>

#include "toolkit/GxErrorState.h"

namespace {

// Orders by left bound only. std::sort does not keep the order of equal bounds, and the query
// windows depend on left bounds alone.
template <class M>
bool byLeft(const M& a, const M& b) {
    return a.left < b.left;
}

// Makes room for one more element, doubling the capacity when it must grow.
template <class T>
unsigned reserveOneMore(GxVec<T>& v) {
    // Called before a record changes so that the later append cannot fail. A full array of 8 grows
    // to 16; an empty one without capacity grows to 1.
    if (v.length() < v.capacity()) return 1;
    return v.preallocate(std::max(v.length() + 1, 2 * v.capacity()));
}

}  // namespace

GxIntervalSorter::GxIntervalSorter(int expectedNoOfIntervals) {
    setExpectedNoOfIntervals(expectedNoOfIntervals);
}

GxIntervalSorter::GxIntervalSorter(const GxIntervalSorter& other) { init(other); }

GxIntervalSorter& GxIntervalSorter::operator=(const GxIntervalSorter& other) {
    init(other);
    return *this;
}

unsigned GxIntervalSorter::_checkId(int intervalId, const char* method) const {
    if (intervalId >= 0 && intervalId < m_intervals.length()) return 1;
    return GxErrorState::fail("GxIntvlSorter", method,
                              "(intervalId >= 0) && (intervalId < vIntervalInfo.length())", 5);
}

unsigned GxIntervalSorter::_checkNoBlock(const char* method) const {
    return m_blockAddFlag ? GxErrorState::fail("GxIntvlSorter", method, "!blockAddFlag", 5) : 1;
}

unsigned GxIntervalSorter::_checkLive(int intervalId, const char* method) const {
    // A live record always has a marker index, in block mode too; deletion sets it to -1.
    return m_intervals[intervalId].marker >= 0
               ? 1
               : GxErrorState::fail("GxIntvlSorter", method, "found", 5);
}

unsigned GxIntervalSorter::setExpectedNoOfIntervals(int n) {
    if (n <= 0)
        return GxErrorState::fail("GxIntvlSorter", "setExpectedNoOfIntervals", "noOfIntervals > 0",
                                  5);
    if (!_checkNoBlock("setExpectedNoOfIntervals")) return GxErrorState::passOn();
    // Markers are reserved along with records, since there is one live marker per live interval.
    if (!m_intervals.preallocate(n) || !m_markers.preallocate(n)) {
        return GxErrorState::passOn();
    }
    return 1;
}

void GxIntervalSorter::_widenLongest(float left, float right) {
    // Computed in double so that the subtraction of two floats is not rounded to float. It only
    // grows here, and between recomputations it may exceed the longest live interval, which only
    // widens the query window.
    m_longest = std::max(m_longest, static_cast<double>(right) - static_cast<double>(left));
}

void GxIntervalSorter::_relinkMarkers() {
    // Dead markers (id -1) have no record to point back to.
    for (int i = 0; i < m_markers.length(); ++i)
        if (m_markers[i].id >= 0) m_intervals[m_markers[i].id].marker = i;
}

void GxIntervalSorter::_dropDeadMarkers() {
    auto& markers = m_markers.stl();
    // Run and tail are compacted separately so the run stays sorted, and the surviving tail then
    // slides down behind the shortened run. A run [A, dead, B] with tail [dead, C] becomes [A, B,
    // C] with m_sortedCount 2.
    const auto sortedEnd = std::remove_if(markers.begin(), markers.begin() + m_sortedCount,
                                          [](const Marker& m) { return m.id < 0; });
    const auto tailEnd = std::remove_if(markers.begin() + m_sortedCount, markers.end(),
                                        [](const Marker& m) { return m.id < 0; });
    const auto newTailBegin = std::move(markers.begin() + m_sortedCount, tailEnd, sortedEnd);
    markers.erase(newTailBegin, markers.end());
    m_sortedCount = static_cast<int>(sortedEnd - markers.begin());
    m_deadCount = 0;
    // m_longest is rebuilt from the survivors, so deleted long intervals stop widening the query
    // window.
    m_longest = 0.0;
    for (const Marker& m : markers) _widenLongest(m.left, m.right);
    _relinkMarkers();
}

// Sorts the tail into the run (dropping dead markers); allocates the merged array first.
unsigned GxIntervalSorter::_merge() {
    _dropDeadMarkers();
    if (m_sortedCount == m_markers.length()) return 1;
    GxVec<Marker> merged;
    // The merged array is allocated before anything moves, so a failure leaves the markers as they
    // were apart from the compaction.
    if (!merged.preallocate(m_markers.length())) {
        return GxErrorState::passOn();
    }
    auto& markers = m_markers.stl();
    std::sort(markers.begin() + m_sortedCount, markers.end(), byLeft<Marker>);
    // Both halves are now sorted by left bound, so one linear merge yields a single sorted run.
    std::merge(markers.begin(), markers.begin() + m_sortedCount, markers.begin() + m_sortedCount,
               markers.end(), std::back_inserter(merged.stl()), byLeft<Marker>);
    // The swap leaves the old array in merged, which is released on return; the markers have
    // moved, so the records are relinked.
    m_markers.swap(merged);
    m_sortedCount = m_markers.length();
    _relinkMarkers();
    return 1;
}

unsigned GxIntervalSorter::_mergeTailIfLong() {
    const int tail = m_markers.length() - m_sortedCount;
    // The tail limit grows with the square root of the run: 400 sorted markers give max(32, 20) =
    // 32, and 10000 give 100. This bounds the full tail scan each query makes.
    const int limit = std::max(32, static_cast<int>(std::sqrt(static_cast<double>(m_sortedCount))));
    if (tail < limit) return 1;
    return _merge();
}

unsigned GxIntervalSorter::add(float left, float right, int externalId, int& outIntervalId) {
    if (!(left < right))
        return GxErrorState::fail("GxIntvlSorter", "add", "leftValue < rightValue", 5);
    if (!_checkNoBlock("add")) return GxErrorState::passOn();
    // Merging and reserving come first so that nothing changes if they fail, and so that the
    // marker append below cannot fail after the record is taken.
    if (!_mergeTailIfLong() || !reserveOneMore(m_markers)) {
        return GxErrorState::passOn();
    }
    int id = m_freeHead;
    if (id >= 0) {
        // Same free list as the hierarchy: a freed record's externalId holds the next free id.
        m_freeHead = m_intervals[id].externalId;
    } else {
        if (!m_intervals.append(Record{})) {
            return GxErrorState::passOn();
        }
        id = m_intervals.length() - 1;
    }
    // The marker index is the current length, which is where the append below puts the marker.
    m_intervals[id] = Record{externalId, left, right, m_markers.length()};
    m_markers.append(Marker{left, right, id});
    _widenLongest(left, right);
    outIntervalId = id;
    return 1;
}

unsigned GxIntervalSorter::blockAddStart() {
    if (m_blockAddFlag)
        return GxErrorState::fail("GxIntvlSorter", "blockAddStart", "!blockAddFlag", 5);
    // reset() runs before the flag is set because it refuses in block mode; it empties the free
    // list, so block records are always appended.
    reset();
    m_blockAddFlag = 1;
    return 1;
}

unsigned GxIntervalSorter::blockAdd(float left, float right, int externalId, int& outIntervalId) {
    if (!(left < right))
        return GxErrorState::fail("GxIntvlSorter", "blockAdd", "leftValue < rightValue", 5);
    if (!m_blockAddFlag) return GxErrorState::fail("GxIntvlSorter", "blockAdd", "blockAddFlag", 5);
    // Until blockAddEnd sorts, a record's index equals its marker's index, because both lists grow
    // in step.
    if (!m_intervals.append(Record{externalId, left, right, m_markers.length()})) {
        return GxErrorState::passOn();
    }
    if (!m_markers.append(Marker{left, right, m_intervals.length() - 1})) {
        m_intervals.removeLast();
        return GxErrorState::passOn();
    }
    _widenLongest(left, right);
    outIntervalId = m_intervals.length() - 1;
    return 1;
}

unsigned GxIntervalSorter::blockAddEnd() {
    if (!m_blockAddFlag)
        return GxErrorState::fail("GxIntvlSorter", "blockAddEnd", "blockAddFlag", 5);
    m_blockAddFlag = 0;
    auto& markers = m_markers.stl();
    // Sorts all markers at once; sorting moves them, so every record is relinked.
    std::sort(markers.begin(), markers.end(), byLeft<Marker>);
    m_sortedCount = m_markers.length();
    _relinkMarkers();
    return 1;
}

void GxIntervalSorter::_killMarker(int intervalId) {
    Record& rec = m_intervals[intervalId];
    // The marker stays in place as a tombstone with id -1, which queries skip and compaction
    // removes.
    m_markers[rec.marker].id = -1;
    rec.marker = -1;
    ++m_deadCount;
}

unsigned GxIntervalSorter::deleteInterval(int intervalId) {
    if (!_checkId(intervalId, "delete") || !_checkNoBlock("delete") ||
        !_checkLive(intervalId, "delete"))
        return GxErrorState::passOn();
    Record& rec = m_intervals[intervalId];
    if (rec.externalId == -1)
        return GxErrorState::fail("GxIntvlSorter", "IntervalInfoDelete",
                                  "pIntervalInfo->externalId != -1", 5);
    _killMarker(intervalId);
    // externalId takes the free-list link only after the marker has been killed.
    rec.externalId = m_freeHead;
    m_freeHead = intervalId;
    // Compaction runs once the dead markers exceed half the array plus 32. With 200 markers, the
    // 133rd dead one triggers it.
    if (m_deadCount > m_markers.length() / 2 + 32) _dropDeadMarkers();
    return 1;
}

unsigned GxIntervalSorter::update(int intervalId, float newLeft, float newRight) {
    if (!(newLeft < newRight))
        return GxErrorState::fail("GxIntvlSorter", "update", "newLeftValue < newRightValue", 5);
    if (!_checkId(intervalId, "update") || !_checkNoBlock("update") ||
        !_checkLive(intervalId, "update"))
        return GxErrorState::passOn();
    // Reserved first, because once the old marker is killed the new one must append without
    // failing.
    if (!_mergeTailIfLong() || !reserveOneMore(m_markers)) {
        return GxErrorState::passOn();
    }
    // The old marker dies and a new one goes to the tail, so the updated interval is found by the
    // tail scan until the next merge.
    _killMarker(intervalId);
    Record& rec = m_intervals[intervalId];
    rec.left = newLeft;
    rec.right = newRight;
    rec.marker = m_markers.length();
    m_markers.append(Marker{newLeft, newRight, intervalId});
    _widenLongest(newLeft, newRight);
    return 1;
}

unsigned GxIntervalSorter::getIntersections(int intervalId, GxVec<int>& out) {
    if (!_checkId(intervalId, "getIntersections") || !_checkNoBlock("getIntersections") ||
        !_checkLive(intervalId, "getIntersections"))
        return GxErrorState::passOn();
    out.clear();
    const float queryLeft = m_intervals[intervalId].left;
    const float queryRight = m_intervals[intervalId].right;
    auto report = [&](const Marker& m) -> unsigned {
        // Skips dead markers, the query interval itself and markers that do not overlap; the
        // closed test counts touching intervals. A failed append returns with the ids gathered so
        // far still in out.
        if (m.id < 0 || m.id == intervalId || !(queryLeft <= m.right && m.left <= queryRight))
            return 1;
        if (out.append(m_intervals[m.id].externalId)) return 1;
        return GxErrorState::passOn("getIntersections");
    };
    // A marker left of this cannot reach the query; the margin covers rounding.
    const double reach = m_longest * (1.0 + 1e-6) + 1e-30;
    // Any marker whose left bound lies below queryLeft minus the longest length ends before
    // queryLeft. nextafter steps one float lower so that rounding the double to float cannot drop
    // a marker. With longest 2 and query [5, 6], a marker [3.5, 5.5] is in the window, while [2,
    // 3] starts below it.
    const float lowest =
        std::nextafter(static_cast<float>(static_cast<double>(queryLeft) - reach), -HUGE_VALF);
    const Marker* run = m_markers.data();
    // lower_bound finds the first marker with left ≥ lowest, and upper_bound the first with left >
    // queryRight; no marker from there on can reach the query.
    const Marker* first = std::lower_bound(run, run + m_sortedCount, lowest,
                                           [](const Marker& m, float v) { return m.left < v; });
    const Marker* last = std::upper_bound(first, run + m_sortedCount, queryRight,
                                          [](float v, const Marker& m) { return v < m.left; });
    for (const Marker* m = first; m != last; ++m)
        if (!report(*m)) return GxErrorState::passOn();
    // The tail is unsorted and is scanned in full.
    for (int i = m_sortedCount; i < m_markers.length(); ++i)
        if (!report(m_markers[i])) return GxErrorState::passOn();
    return 1;
}

unsigned GxIntervalSorter::setNewExternalId(int intervalId, int externalId) {
    if (!_checkId(intervalId, "SetNewExternalId") || !_checkNoBlock("SetNewExternalId") ||
        !_checkLive(intervalId, "SetNewExternalId"))
        return GxErrorState::passOn();
    // Only the record changes, because markers hold no external id and queries read it from the
    // record.
    m_intervals[intervalId].externalId = externalId;
    return 1;
}

unsigned GxIntervalSorter::getValues(int intervalId, float& left, float& right) const {
    // No block-mode check, because block-added records already have marker indices and can be
    // read.
    if (!_checkId(intervalId, "GetValues") || !_checkLive(intervalId, "GetValues"))
        return GxErrorState::passOn();
    left = m_intervals[intervalId].left;
    right = m_intervals[intervalId].right;
    return 1;
}

unsigned GxIntervalSorter::reset() {
    if (!_checkNoBlock("Reset")) return GxErrorState::passOn();
    m_intervals.clear();
    m_markers.clear();
    m_freeHead = -1;
    m_sortedCount = 0;
    m_deadCount = 0;
    m_longest = 0.0;
    return 1;
}

unsigned GxIntervalSorter::clear() {
    if (!_checkNoBlock("clear")) return GxErrorState::passOn();
    // reset() empties the lists before freeAll releases their storage.
    reset();
    m_intervals.freeAll();
    m_markers.freeAll();
    return 1;
}

unsigned GxIntervalSorter::init(const GxIntervalSorter& other) {
    if (this == &other) return 1;
    // Block mode is dropped first so that reset() can empty this sorter if a copy fails.
    m_blockAddFlag = 0;
    // Marker and record indices are positions, so copying both arrays keeps every link valid
    // without relinking.
    if (!m_intervals.copyFrom(other.m_intervals) || !m_markers.copyFrom(other.m_markers)) {
        reset();
        return GxErrorState::passOn();
    }
    m_freeHead = other.m_freeHead;
    m_sortedCount = other.m_sortedCount;
    m_deadCount = other.m_deadCount;
    m_longest = other.m_longest;
    m_blockAddFlag = other.m_blockAddFlag;
    return 1;
}
