/*
 * Builds the sample desk lamp in memory from tessellated primitives. makeCylinder and makeBlock
 * produce GxTriStripSet shapes from flat vertex and normal arrays. makePart wraps a shape in a
 * named LmPartNode with a transform and a material. makeSampleModel assembles the parts under
 * groups, putting the shade's two tessellations under a GxLOD node.
 */
#include "GxSampleModel.h"

#include <cmath>
#include <vector>

#include "toolkit/GxLOD.h"
#include "toolkit/GxMaterial.h"
#include "toolkit/GxStringPropAtom.h"
#include "toolkit/GxTriStripSet.h"
#include "toolkit/GxXform.h"
#include "toolkit/LmPartNode.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// A closed cylinder along z from 0 to height, as one strip around the side (per-vertex
// normals) and one strip per cap (per-primitive normals are not mixed with per-vertex
// ones, so caps get repeated normals).
GxAutoPtr<GxTriStripSet> makeCylinder(float radius, float height, int segments, int rings) {
    GxAutoPtr<GxTriStripSet> s(new GxTriStripSet(GxVertexShape::PerVertex));
    std::vector<float> v, n;
    // Appends one xyz triple. v and n grow in step, so every vertex finds its normal at the same
    // index.
    auto push = [](std::vector<float>& a, float x, float y, float z) {
        a.insert(a.end(), {x, y, z});
    };
    // Side: one strip per ring band.
    for (int r = 0; r < rings; ++r) {
        v.clear();
        n.clear();
        // Band r spans heights from height*r/rings to height*(r+1)/rings. With height 16 and 24
        // rings, band 0 covers 0 to about 0.667.
        const float z0 = height * r / rings, z1 = height * (r + 1) / rings;
        // The loop runs segments+1 times, so the last pair repeats the angle-0 vertices and closes
        // the band. Each step adds one vertex at z1 and one at z0, so a strip of 2*(segments+1)
        // vertices gives 2*segments triangles.
        for (int i = 0; i <= segments; ++i) {
            const float a = 2 * kPi * i / segments, c = std::cos(a), sn = std::sin(a);
            push(v, radius * c, radius * sn, z1);
            push(n, c, sn, 0);
            push(v, radius * c, radius * sn, z0);
            push(n, c, sn, 0);
        }
        s->addPrimitive(GxStrideIter(v.data(), static_cast<int>(v.size() / 3)),
                        GxStrideIter(n.data(), static_cast<int>(n.size() / 3)), {}, {});
    }
    // Caps: zig-zag strips across the disc.
    for (int top = 0; top < 2; ++top) {
        v.clear();
        n.clear();
        const float z = top ? height : 0.0f, nz = top ? 1.0f : -1.0f;
        // Samples the half circle from angle 0 to pi in segments/2 steps (integer division) and
        // pairs each point with its mirror below the x axis, so the strip zig-zags across the
        // disc. With 48 segments that is 25 pairs, or 48 triangles per cap.
        for (int i = 0; i <= segments / 2; ++i) {
            const float a = kPi * i / (segments / 2);
            const float x = radius * std::cos(a), y = radius * std::sin(a);
            // Pairs across the disc; the order sets the facing.
            if (top) {
                push(v, x, y, z);
                push(v, x, -y, z);
            } else {
                push(v, x, -y, z);
                push(v, x, y, z);
            }
            // Two normals per pair keep n the same length as v.
            push(n, 0, 0, nz);
            push(n, 0, 0, nz);
        }
        s->addPrimitive(GxStrideIter(v.data(), static_cast<int>(v.size() / 3)),
                        GxStrideIter(n.data(), static_cast<int>(n.size() / 3)), {}, {});
    }
    return s;
}

// A box subdivided into a grid of cells on every face (per-primitive normals).
GxAutoPtr<GxTriStripSet> makeBlock(const GxVec3f& size, int cells) {
    GxAutoPtr<GxTriStripSet> s(new GxTriStripSet(GxVertexShape::PerPrim));
    for (int axis = 0; axis < 3; ++axis) {
        for (int side = 0; side < 2; ++side) {
            // u and w are the other two axes in cyclic order: axis 0 gives u=1 and w=2, while axis
            // 2 gives u=0 and w=1.
            const int u = (axis + 1) % 3, w = (axis + 2) % 3;
            GxVec3f normal;
            normal[axis] = side ? 1.0f : -1.0f;
            // Each row of cells on a face becomes one strip of 2*(cells+1) vertices. With 24 cells
            // that makes 6 faces times 24 rows, or 144 strips of 48 triangles each.
            for (int row = 0; row < cells; ++row) {
                std::vector<float> v;
                for (int col = 0; col <= cells; ++col) {
                    for (int k = 0; k < 2; ++k) {
                        GxVec3f p;
                        p[axis] = side ? size[axis] : 0.0f;
                        p[u] = size[u] * col / cells;
                        // Row edge order decides the facing: flip it on the negative side.
                        const int edge = (k == side) ? row + 1 : row;
                        p[w] = size[w] * edge / cells;
                        // x and y are centred on the origin while z is kept, so the block rests on
                        // z=0 with its top at size[2].
                        v.insert(v.end(), {p[0] - size[0] / 2, p[1] - size[1] / 2, p[2]});
                    }
                }
                // One normal serves the whole strip, matching the PerPrim binding chosen when the
                // set was made.
                s->addPrimitive(GxStrideIter(v.data(), static_cast<int>(v.size() / 3)),
                                GxStrideIter(normal.v, 1), {}, {});
            }
        }
    }
    return s;
}

// The name is stored twice: once as the node's name and once as a gxPropName string property.
GxAutoPtr<LmPartNode> makePart(const char* name, GxNode* shape, const GxMatrix4f& placement,
                               const GxVec4f& colour) {
    GxAutoPtr<LmPartNode> part(new LmPartNode);
    part->setName(name);
    part->addProp(gxPropName, new GxStringPropAtom(name));
    part->appendAttribute(GxAutoPtr<GxXform>(new GxXform(placement)).get());
    part->appendAttribute(GxAutoPtr<GxMaterial>(new GxMaterial(colour)).get());
    part->addChild(shape);
    return part;
}

}  // namespace

GxAutoPtr<GxGroup> makeSampleModel() {
    GxAutoPtr<GxGroup> root(new GxGroup);
    root->setName("desk lamp");

    // The shapes are held in local GxAutoPtrs while makePart receives them by raw pointer.
    auto base = makeBlock(GxVec3f(20, 14, 2), 24);
    auto column = makeCylinder(1.0f, 16.0f, 48, 24);
    auto arm = makeCylinder(0.6f, 14.0f, 32, 20);
    root->addChild(makePart("base", base.get(), GxMatrix4f(), GxVec4f(0.2f, 0.2f, 0.25f, 1)).get());

    GxAutoPtr<GxGroup> upper(new GxGroup);
    upper->setName("upper");
    // The column and arm share one group shifted to (-6, 0, 2), so they stand on the base plate,
    // whose top is at z=2.
    upper->appendAttribute(
        GxAutoPtr<GxXform>(new GxXform(GxMatrix4f::translation(-6, 0, 2))).get());
    upper->addChild(
        makePart("column", column.get(), GxMatrix4f(), GxVec4f(0.7f, 0.7f, 0.72f, 1)).get());
    // Combines a 1.1 radian turn about y with a lift to the column's top at z=16.
    const GxMatrix4f armPlacement =
        GxMatrix4f::rotation(GxVec3f(0, 1, 0), 1.1f) * GxMatrix4f::translation(0, 0, 16);
    upper->addChild(makePart("arm", arm.get(), armPlacement, GxVec4f(0.7f, 0.7f, 0.72f, 1)).get());

    // The shade, with a finer and a coarser level.
    GxAutoPtr<GxLOD> shadeLevels(new GxLOD);
    shadeLevels->setName("shade levels");
    // The finer level (96 segments, 16 rings) is added first and the coarser one (12 segments, 1
    // ring) second. By the counts in makeCylinder, that is 3264 triangles against 36.
    shadeLevels->addChild(makeCylinder(3.0f, 4.0f, 96, 16).get());
    shadeLevels->addChild(makeCylinder(3.0f, 4.0f, 12, 1).get());
    const GxMatrix4f shadePlacement =
        GxMatrix4f::rotation(GxVec3f(0, 1, 0), 2.6f) * GxMatrix4f::translation(12, 0, 22);
    upper->addChild(
        makePart("shade", shadeLevels.get(), shadePlacement, GxVec4f(0.9f, 0.5f, 0.1f, 1)).get());
    root->addChild(upper.get());
    return root;
}
