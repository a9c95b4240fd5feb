#pragma once
// GxConvexHullVertexSet: an outside set of the convex hull engine, or any other bag of
// hull vertices, farthest first.
//
// add() puts a vertex whose visibility distance exceeds that of the current head at the
// head (the former head moves to the tail) and any other vertex at the tail, so the head
// is always the farthest vertex seen so far: the one the hull takes next. The set holds
// one reference per vertex; takeHead() and take() hand that reference to the caller,
// clear() gives all of them back.
#include "hull/GxConvexHullVertex.h"
#include "toolkit/GxLinkedList.h"

class GxConvexHullVertexSet {
public:
    GxConvexHullVertexSet() = default;
    GxConvexHullVertexSet(const GxConvexHullVertexSet&) = delete;
    GxConvexHullVertexSet& operator=(const GxConvexHullVertexSet&) = delete;
    ~GxConvexHullVertexSet() { clear(); }

    // Adds a vertex and takes over one reference the caller holds. Returns 0 when the set
    // cannot grow (the caller keeps its reference then).
    unsigned add(GxConvexHullVertex* v);
    // Adds a vertex at the tail, whatever its distance.
    unsigned append(GxConvexHullVertex* v) { return m_list.append(v); }

    bool isEmpty() const { return m_list.isEmpty(); }
    int length() const { return m_list.length(); }
    GxConvexHullVertex* head() const { return m_list.isEmpty() ? nullptr : m_list[0]; }
    GxConvexHullVertex* operator[](int i) const { return m_list[i]; }

    // Removes the head and hands its reference to the caller (null when empty).
    GxConvexHullVertex* takeHead();
    // Empties the set, handing every reference to the caller through `out` (appended).
    // On failure nothing moves.
    template <class Vec>
    unsigned moveTo(Vec& out) {
        if (!out.preallocate(out.length() + m_list.length())) return 0;
        for (GxConvexHullVertex* v : m_list) out.append(v);
        m_list.clear();
        return 1;
    }
    // Gives every reference back and empties the set.
    void clear();
    // Empties the set without touching the references (they were handed on).
    void forget() { m_list.clear(); }
    void freeAll() {
        clear();
        m_list.freeAll();
    }

private:
    GxLinkedList<GxConvexHullVertex*, 1> m_list;
};
