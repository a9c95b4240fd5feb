#pragma once
// GxXform: a transform attribute. The matrix acts on row vectors (p' = p * M) and applies
// to the node that carries it and the node's subtree.
#include "toolkit/GxAttribute.h"
#include "toolkit/GxMatrix4.h"

class GxXform : public GxTypeDef<GxXform, GxAttribute> {
public:
    static constexpr const char* kTypeName = "GxXform";
    static constexpr const char* kTypeGUID = "{6D1B3A40-5C2E-4F7A-9E11-0B7C2D4E8A21}";
    static constexpr bool kHasFactory = true;

    GxXform() = default;
    explicit GxXform(const GxMatrix4f& m) : m_matrix(m) {}

    const GxMatrix4f& matrix() const { return m_matrix; }
    void setMatrix(const GxMatrix4f& m) { m_matrix = m; }

private:
    GxMatrix4f m_matrix;
};
