/*
 * Builds small scene-graph pieces for tests: strip shapes for a rectangle, a box and a UV sphere,
 * a translation node and an opaque material. Each GxStrideIter gets a float array and its count of
 * three-float entries.
 */
#include "support/GxTestShapes.h"

#include <cmath>
#include <vector>

namespace gxtest {

GxAutoPtr<GxTriStripSet> makeQuad(float x0, float y0, float x1, float y1, float z) {
    GxAutoPtr<GxTriStripSet> s(new GxTriStripSet);
    // Strip order is (x0, y0), (x1, y0), (x0, y1), (x1, y1), so the first triangle runs
    // counter-clockwise seen from +z.
    const float v[12] = {x0, y0, z, x1, y0, z, x0, y1, z, x1, y1, z};
    s->addPrimitive(GxStrideIter(v, 4), GxStrideIter(), GxStrideIter(), GxStrideIter());
    return s;
}

GxAutoPtr<GxTriStripSet> makeSphereShape(float radius, int bands, int segments) {
    GxAutoPtr<GxTriStripSet> s(new GxTriStripSet(GxVertexShape::PerVertex));
    const float pi = 3.14159265f;
    for (int b = 0; b < bands; ++b) {
        std::vector<float> v, n;
        // i reaches segments, repeating phi = 2 pi to close the seam. Each step adds ring b, then
        // ring b + 1, so segments 4 gives 10 vertices per band.
        for (int i = 0; i <= segments; ++i) {
            const float phi = 2 * pi * i / segments;
            for (int k = 0; k < 2; ++k) {
                const float theta = pi * (b + k) / bands;
                // The poles exactly on the axis: one point, not a ring of slivers.
                const bool pole = b + k == 0 || b + k == bands;
                const float r = pole ? 0.0f : std::sin(theta);
                const float x = r * std::cos(phi), y = r * std::sin(phi), z = std::cos(theta);
                v.insert(v.end(), {radius * x, radius * y, radius * z});
                // The unit direction doubles as the normal, so normals stay unit length at any
                // radius.
                n.insert(n.end(), {x, y, z});
            }
        }
        s->addPrimitive(GxStrideIter(v.data(), int(v.size() / 3)),
                        GxStrideIter(n.data(), int(n.size() / 3)), {}, {});
    }
    return s;
}

GxAutoPtr<GxTriStripSet> makeBoxShape(const GxBox3f& box) {
    GxAutoPtr<GxTriStripSet> s(new GxTriStripSet(GxVertexShape::PerPrim));
    // Corner index bits: 1 max x, 2 max y, 4 max z. Each face: normal, strip corners.
    const struct {
        float n[3];
        int c[4];
    } faces[6] = {{{0, -1, 0}, {4, 0, 5, 1}}, {{1, 0, 0}, {5, 1, 7, 3}},
                  {{0, 1, 0}, {7, 3, 6, 2}},  {{-1, 0, 0}, {6, 2, 4, 0}},
                  {{0, 0, 1}, {6, 4, 7, 5}},  {{0, 0, -1}, {3, 1, 2, 0}}};
    for (const auto& f : faces) {
        float v[12];
        for (int i = 0; i < 4; ++i) {
            const GxVec3f p = box.corner(f.c[i]);
            for (int k = 0; k < 3; ++k) v[3 * i + k] = p[k];
        }
        s->addPrimitive(GxStrideIter(v, 4), GxStrideIter(f.n, 1), GxStrideIter(), GxStrideIter());
    }
    return s;
}

GxAutoPtr<GxXform> makeTranslation(float x, float y, float z) {
    return GxAutoPtr<GxXform>(new GxXform(GxMatrix4f::translation(x, y, z)));
}

GxAutoPtr<GxMaterial> makeMaterial(float r, float g, float b) {
    return GxAutoPtr<GxMaterial>(new GxMaterial(GxVec4f(r, g, b, 1.0f)));
}

}  // namespace gxtest
