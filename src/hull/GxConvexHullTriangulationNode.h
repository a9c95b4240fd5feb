#pragma once
// GxConvexHullTriangulationNode: the intrusive reference count shared by the records of
// the convex hull engine's triangulation (vertices, bases, simplices).
//
// A node starts with count 0; ref() takes a reference and unref() gives one back, deleting
// the node when the count falls below 1. assign() is the one way a record slot changes its
// target: it takes the new reference before it gives the old one back, so assigning a
// node to the slot that already holds it is safe.
//
// Related: GxConvexHullVertex, GxConvexHullBasis, GxConvexHullSimplex.
class GxConvexHullTriangulationNode {
public:
    GxConvexHullTriangulationNode() = default;
    GxConvexHullTriangulationNode(const GxConvexHullTriangulationNode&) noexcept {}
    GxConvexHullTriangulationNode& operator=(const GxConvexHullTriangulationNode&) noexcept {
        return *this;
    }
    virtual ~GxConvexHullTriangulationNode() = default;

    void ref() noexcept { ++m_refCount; }
    void unref() noexcept {
        if (--m_refCount < 1) delete this;
    }
    int refCount() const noexcept { return m_refCount; }

    template <class T>
    static void assign(T*& slot, T* value) noexcept {
        if (value) value->ref();
        T* old = slot;
        slot = value;
        if (old) old->unref();
    }

private:
    int m_refCount = 0;
};
