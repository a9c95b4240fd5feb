/*
 * Builds and queries GxMappedTriSet's per-vertex triangle lists. buildVertPrims fills the lists
 * and sets the built flag. _indicesChanged clears both whenever the index list is rewritten.
 * getVertPrimsList and findNeighbors refuse with code 1 until the lists are built again.
 */
#include "toolkit/GxMappedTriSet.h"

void GxMappedTriSet::_indicesChanged() {
    // Until buildVertPrims runs again, getVertPrimsList and findNeighbors fail with code 1.
    m_vertPrims.freeAll();
    m_built = false;
}

// Counts each vertex's degree, sizes every list to exactly that degree, then inserts. The lists
// are built in a local and swapped in at the end, so a memory failure leaves m_vertPrims and
// m_built as they were.
unsigned GxMappedTriSet::buildVertPrims() {
    const GxVec<int>& idx = indexList();
    const int numVerts = vertexList().length();
    VertPrimsList lists;
    GxVec<int> degree;
    if (!lists.setLength(numVerts) || !degree.setLength(numVerts))
        return GxErrorState::passOn("GxMappedTriSet::buildVertPrims");
    // Both passes use this same test, so each list's reserved size matches what is inserted into
    // it.
    auto usable = [&](int t) { return idx[3 * t] >= 0 && _triangleIndicesValid(t); };
    for (int t = 0; t < numTriangles(); ++t)
        if (usable(t))
            for (int c = 0; c < 3; ++c) ++degree[idx[3 * t + c]];
    for (int v = 0; v < numVerts; ++v) {
        if (!lists[v].preallocate(degree[v]))
            return GxErrorState::passOn("GxMappedTriSet::buildVertPrims");
    }
    // Triangles arrive in ascending order, so each insert lands at the end of its list.
    for (int t = 0; t < numTriangles(); ++t)
        if (usable(t))
            for (int c = 0; c < 3; ++c) lists[idx[3 * t + c]].insert(t);
    m_vertPrims.swap(lists);
    m_built = true;
    return 1;
}

unsigned GxMappedTriSet::getVertPrimsList(VertPrimsList*& list) {
    // Cleared first, so a caller never keeps a stale pointer after a failure.
    list = nullptr;
    if (!m_built)
        return GxErrorState::fail("GxMappedTriSet", "getVertPrimsList", "vertPrimsBuilt()", 1);
    list = &m_vertPrims;
    return 1;
}

bool GxMappedTriSet::_triangleUses(int t, int v) const {
    const GxVec<int>& idx = indexList();
    return idx[3 * t] == v || idx[3 * t + 1] == v || idx[3 * t + 2] == v;
}

// Example: if a is used by 3 triangles and b by 50, only a's 3 entries are examined.
unsigned GxMappedTriSet::findNeighbors(int t, int a, int b, GxVec<int>& list, int maxCount) const {
    list.clear();
    if (!m_built)
        return GxErrorState::fail("GxMappedTriSet", "findNeighbors", "vertPrimsBuilt()", 1);
    const int numVerts = m_vertPrims.length();
    if (a < 0 || a >= numVerts || b < 0 || b >= numVerts)
        return GxErrorState::fail("GxMappedTriSet", "findNeighbors",
                                  "(a >= 0) && (a < numVerts) && (b >= 0) && (b < numVerts)", 1);
    // Walk the shorter list and check the other vertex in each candidate itself.
    const bool aShorter = m_vertPrims[a].length() <= m_vertPrims[b].length();
    const GxOrderedVec<int>& walk = m_vertPrims[aShorter ? a : b];
    const int other = aShorter ? b : a;
    const int self = aShorter ? a : b;
    const GxVec<int>& idx = indexList();
    for (int n : walk) {
        // Skips t itself, entries outside the current triangle range and removed triangles (first
        // index negative).
        if (n == t || n < 0 || n >= numTriangles() || idx[3 * n] < 0) continue;
        if (!_triangleUses(n, self) || !_triangleUses(n, other)) continue;
        if (!list.append(n)) return GxErrorState::passOn("GxMappedTriSet::findNeighbors");
        // With maxCount 0 the length, at least 1 after an append, never matches, so there is no
        // limit.
        if (list.length() == maxCount) break;
    }
    return 1;
}
