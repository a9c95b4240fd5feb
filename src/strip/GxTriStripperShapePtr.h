#pragma once
// GxTriStripperShapePtr: a shape pointer ordered by its address, the key of the sorted set
// in which GxTriStripper gathers the distinct shapes of a graph (a shape instanced under
// several parents is one entry).
//
// Related: GxTriStripper, GxTriStripperDataBody.
#include <functional>

class GxShape;

class GxTriStripperShapePtr {
public:
    GxTriStripperShapePtr() = default;
    explicit GxTriStripperShapePtr(GxShape* shape) : m_shape(shape) {}

    GxShape* shapePtr() const { return m_shape; }
    void setShapePtr(GxShape* shape) { m_shape = shape; }

    bool operator<(const GxTriStripperShapePtr& o) const {
        return std::less<const GxShape*>()(m_shape, o.m_shape);
    }
    bool operator>(const GxTriStripperShapePtr& o) const { return o < *this; }
    bool operator==(const GxTriStripperShapePtr& o) const { return m_shape == o.m_shape; }

private:
    GxShape* m_shape = nullptr;
};
