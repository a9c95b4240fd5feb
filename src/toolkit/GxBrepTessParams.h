#pragma once
// GxBrepTessParams: how finely the B-rep tessellator turns curves and faces into polylines
// and triangles. Seven values, in this order:
//
//   1 angular tolerance   largest turn, in radians, between neighbouring segments of a
//                         polyline or normals of neighbouring triangles; 0 means 20 degrees
//   2 chordal tolerance   largest distance between a segment (or triangle) and the true
//                         curve (or surface), in model units; 0 means 0.5 % of the B-rep's box
//                         diagonal; a negative value is read as its magnitude
//   3 minimum size        segments and triangle edges are not made shorter than this
//                         (0: no limit)
//   4 relative            non-zero: the chordal tolerance is a fraction of the size of each
//                         edge or face being meshed instead of a length (0 then: 0.005)
//   5 parallel            non-zero: faces are meshed on several threads
//   6 maximum segment     polyline segments longer than this are split (0: no limit)
//   7 interior angular    angular tolerance inside faces (0: the angular tolerance)
//
// The fourth and fifth values are whole-body settings: a face-by-face caller (one that
// meshes faces separately) leaves them zero, and a caller that sets either meshes the whole
// B-rep at once (GxBrepTessellator::tessellate).
//
// Trim suppression, set apart from the seven values: a face is then meshed over its surface's
// whole parameter domain, ignoring its loops.
// @sa GxBrepTessellator, GxRQBrep
class GxBrepTessParams {
public:
    GxBrepTessParams() = default;
    GxBrepTessParams(float angular, float chordal, float minSize, float relative, float parallel,
                     float maxSegment, float interiorAngular)
        : m_v{angular, chordal, minSize, relative, parallel, maxSegment, interiorAngular} {}

    // Value i (0-based, 0..6) of the seven above.
    float value(int i) const { return m_v[i]; }
    void setValue(int i, float v) { m_v[i] = v; }

    float angularTolerance() const { return m_v[0]; }
    float chordalTolerance() const { return m_v[1]; }
    float minSize() const { return m_v[2]; }
    bool relative() const { return m_v[3] != 0.0f; }
    bool parallel() const { return m_v[4] != 0.0f; }
    float maxSegmentLength() const { return m_v[5]; }
    float interiorAngularTolerance() const { return m_v[6]; }
    // True when the fourth or fifth value asks for a whole-body mesh.
    bool wholeBody() const { return relative() || parallel(); }

    void setAngularTolerance(float a) { m_v[0] = a; }
    void setChordalTolerance(float c) { m_v[1] = c; }

    unsigned trimSuppression() const { return m_trimSuppression; }
    void setTrimSuppression(unsigned on) { m_trimSuppression = on != 0; }

    // The tolerances to use for geometry of size `size` (a box diagonal): zero values
    // replaced by their defaults, signs dropped, relative values scaled by `size`.
    double effectiveAngular() const;
    double effectiveChordal(double size) const;

private:
    float m_v[7] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    unsigned m_trimSuppression = 0;
};
