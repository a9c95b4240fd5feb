/*
 * Turns fuzz bytes into numbers and into a small scene graph for the harnesses. GxFuzzBytes builds
 * floats, coordinates and vectors on top of its byte and u16 reads. gxFuzzGraph reads, in order, a
 * layout byte and then, for each part, a transform, a look byte and a triangle-strip shape (an
 * attribute pool, then strips indexing into it). All shapes draw on one shared triangle budget,
 * and a shape that fails to build ends the graph early. gxFuzzWorkFolder gives each process its
 * own scratch folder for files the harnesses write.
 */
#include "GxFuzzInput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "toolkit/GxInstance.h"
#include "toolkit/GxLOD.h"
#include "toolkit/GxMaterial.h"
#include "toolkit/GxTriStripSet.h"
#include "toolkit/GxXform.h"

// The low half is read first; copying the bits makes every float pattern reachable, including NaNs
// with payloads, infinities and denormals.
float GxFuzzBytes::rawFloat() {
    const std::uint32_t low = u16();
    const std::uint32_t bits = low | (static_cast<std::uint32_t>(u16()) << 16);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Bytes 0 to 0xEF map onto 24 grid values from -3 to 2.75 in steps of 0.25: for example, 30 gives
// 30 % 24 = 6, so 6 × 0.25 − 3 = −1.5. The top bytes give special values; 0xFD to 0xFF read four
// more bytes as a raw float.
float GxFuzzBytes::coord() {
    const std::uint8_t b = byte();
    if (b < 0xF0) return static_cast<float>(b % 24) * 0.25f - 3.0f;
    const float inf = std::numeric_limits<float>::infinity();
    switch (b) {
        case 0xF0:
            return std::numeric_limits<float>::quiet_NaN();
        case 0xF1:
            return inf;
        case 0xF2:
            return -inf;
        case 0xF3:
            return 1e30f;
        case 0xF4:
            return -1e30f;
        case 0xF5:
            return 1e-30f;
        case 0xF6:
            return std::numeric_limits<float>::denorm_min();
        case 0xF7:
            return 1e-40f;
        case 0xF8:
            return FLT_MAX;
        case 0xF9:
            return -FLT_MAX;
        case 0xFA:
            return FLT_MIN;
        case 0xFB:
            return -0.0f;
        case 0xFC:
            // Adds the next byte, from 0 to 255, which gives a large but finite coordinate.
            return 1e6f + static_cast<float>(byte());
        default:
            return rawFloat();
    }
}

GxVec3f GxFuzzBytes::vec3() {
    GxVec3f v;
    for (int k = 0; k < 3; ++k) v[k] = coord();
    return v;
}

// Consumes everything that is left, one byte at a time.
std::string GxFuzzBytes::rest() {
    std::string s;
    while (!atEnd()) s.push_back(static_cast<char>(byte()));
    return s;
}

namespace {

// Each attribute uses two bits: 1 means per vertex, 2 means per primitive, and 0 or 3 means not
// bound.
GxVertexShape::Binding bindingOf(unsigned bits) {
    switch (bits & 3) {
        case 1:
            return GxVertexShape::PerVertex;
        case 2:
            return GxVertexShape::PerPrim;
        default:
            return GxVertexShape::NoBind;
    }
}

struct Pool {
    std::vector<float> positions, normals, colors, texCoords;
    // Counts entries by positions, which every entry always has.
    int size() const { return static_cast<int>(positions.size() / 3); }
};

Pool readPool(GxFuzzBytes& in, bool normals, bool colors, bool texCoords) {
    Pool pool;
    // Reads 1 to 48 entries. Each entry's attributes are read interleaved, so the enabled bindings
    // change which bytes feed which values. Colours range from −0.5 to 1.5 so that out-of-range
    // values occur.
    const int n = 1 + in.byte() % 48;
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < 3; ++k) pool.positions.push_back(in.coord());
        if (normals)
            for (int k = 0; k < 3; ++k) pool.normals.push_back(in.coord());
        if (colors)
            for (int k = 0; k < 3; ++k) pool.colors.push_back(in.fraction(-0.5f, 1.5f));
        if (texCoords)
            for (int k = 0; k < 2; ++k) pool.texCoords.push_back(in.coord());
    }
    return pool;
}

// Appends the values of `width` floats each of the pool entries `corners` (one per
// corner, or the first corner's only for a per-strip binding).
void gather(const std::vector<float>& from, int width, const std::vector<int>& corners,
            GxVertexShape::Binding b, std::vector<float>& to) {
    to.clear();
    if (b == GxVertexShape::NoBind) return;
    // A per-primitive binding takes only the first corner. For example, with corners {4, 0, 2} and
    // width 3, only floats 12 to 14 (entry 4) are appended.
    const std::size_t count = b == GxVertexShape::PerPrim ? 1 : corners.size();
    for (std::size_t c = 0; c < count; ++c)
        for (int k = 0; k < width; ++k) to.push_back(from[std::size_t(corners[c] * width + k)]);
}

GxStrideIter view(const std::vector<float>& v, int width) {
    // An empty vector gives a default iterator, which stands for an unbound attribute; otherwise
    // the count is size divided by width.
    return v.empty() ? GxStrideIter() : GxStrideIter(v.data(), int(v.size()) / width, width);
}

GxAutoPtr<GxTriStripSet> readShape(GxFuzzBytes& in, int& triangleBudget) {
    // Bits 0–1 give the normals binding, bits 2–3 the colours and bits 4–5 the texture
    // coordinates; note that the constructor receives them in the order normals, texture, colour.
    const std::uint8_t bindings = in.byte();
    const auto nb = bindingOf(bindings), cb = bindingOf(bindings >> 2),
               tb = bindingOf(bindings >> 4);
    GxAutoPtr<GxTriStripSet> shape(new GxTriStripSet(nb, tb, cb));
    const Pool pool = readPool(in, nb != GxVertexShape::NoBind, cb != GxVertexShape::NoBind,
                               tb != GxVertexShape::NoBind);
    const int strips = in.u16() % 1024;
    std::vector<int> corners;
    std::vector<float> p, n, c, t;
    // The budget is checked before each strip, so the last strip can overshoot it: with a budget
    // of 1, a strip of 6 corners (4 triangles) leaves −3.
    for (int s = 0; s < strips && !in.atEnd() && triangleBudget > 0; ++s) {
        const int length = 3 + in.byte() % 4;
        corners.clear();
        // The pool has at least one entry, so the modulo never divides by zero.
        for (int k = 0; k < length; ++k) corners.push_back(in.byte() % pool.size());
        gather(pool.positions, 3, corners, GxVertexShape::PerVertex, p);
        gather(pool.normals, 3, corners, nb, n);
        gather(pool.colors, 3, corners, cb, c);
        gather(pool.texCoords, 2, corners, tb, t);
        // A rejected strip abandons the whole shape, returning an empty pointer.
        if (!shape->addPrimitive(view(p, 3), view(n, 3), view(c, 3), view(t, 2))) return {};
        triangleBudget -= length - 2;
    }
    return shape;
}

GxAutoPtr<GxXform> readXform(GxFuzzBytes& in) {
    const std::uint8_t kind = in.byte();
    // 1 gives a translation, 2 a scaling and 3 a rotation with an angle in [−7, 7]; 0 and 4 give
    // no transform. The components come from coord, so they can be NaN, infinite or huge.
    switch (kind % 5) {
        case 1: {
            const GxVec3f t = in.vec3();
            return GxAutoPtr<GxXform>(new GxXform(GxMatrix4f::translation(t[0], t[1], t[2])));
        }
        case 2: {
            const GxVec3f s = in.vec3();
            return GxAutoPtr<GxXform>(new GxXform(GxMatrix4f::scaling(s[0], s[1], s[2])));
        }
        case 3: {
            const GxVec3f axis = in.vec3();
            const float angle = in.fraction(-7.0f, 7.0f);
            return GxAutoPtr<GxXform>(new GxXform(GxMatrix4f::rotation(axis, angle)));
        }
        default:
            return {};
    }
}

}  // namespace

GxAutoPtr<GxGroup> gxFuzzGraph(GxFuzzBytes& in, int maxTriangles) {
    GxAutoPtr<GxGroup> root(new GxGroup);
    root->setName("root");
    const std::uint8_t layout = in.byte();
    // Builds one to three parts; bit 3 of the layout adds the shared-instance group after them.
    const int shapes = 1 + layout % 3;
    int budget = maxTriangles;
    GxAutoPtr<GxTriStripSet> first;
    for (int i = 0; i < shapes && !in.atEnd(); ++i) {
        GxAutoPtr<GxGroup> group(new GxGroup);
        group->setName(("part" + std::to_string(i)).c_str());
        if (GxAutoPtr<GxXform> xf = readXform(in)) group->appendAttribute(xf.get());
        const std::uint8_t look = in.byte();
        // When look bit 0 is set, a material is added. Its first diffuse component ranges from
        // −0.5 to 1.5 and the others from 0 to 1.
        if (look & 1) {
            GxVec4f diffuse;
            diffuse[0] = in.fraction(-0.5f, 1.5f);
            for (int k = 1; k < 4; ++k) diffuse[k] = in.fraction(0, 1);
            group->appendAttribute(GxAutoPtr<GxMaterial>(new GxMaterial(diffuse)).get());
        }
        GxAutoPtr<GxTriStripSet> shape = readShape(in, budget);
        // A failed shape ends the loop without adding this group; the parts built so far stay in
        // the graph.
        if (!shape) break;
        shape->setName(("shape" + std::to_string(i)).c_str());
        // The first shape is kept as the coarse level for later level-of-detail nodes and for the
        // shared group.
        if (!first) first = shape;
        // Only from the second part on, and only when look bits 1–2 equal 01.
        if ((look & 6) == 2 && i > 0) {
            // A level-of-detail node with this shape as the fine level and the first as
            // the coarse one.
            GxAutoPtr<GxLOD> lod(new GxLOD);
            lod->addChild(shape.get());
            lod->addChild(first.get());
            group->addChild(lod.get());
        } else {
            group->addChild(shape.get());
        }
        root->addChild(group.get());
    }
    // This needs a first shape. The move's x comes from coord, and its y is fixed at 1.
    if ((layout & 8) && first) {
        // The first shape shared by a second, moved group and reached through an instance.
        GxAutoPtr<GxGroup> again(new GxGroup);
        GxAutoPtr<GxXform> move(new GxXform(GxMatrix4f::translation(in.coord(), 1.0f, 0.0f)));
        again->appendAttribute(move.get());
        again->addChild(first.get());
        root->addChild(again.get());
        // The instance refers to `again`, so the first shape is reached through its own part,
        // through `again` and through the instance.
        root->addChild(GxAutoPtr<GxInstance>(new GxInstance(again.get())).get());
    }
    return root;
}

std::string gxFuzzWorkFolder(const char* name) {
    // Uses TMPDIR if it is set and non-empty, otherwise /tmp. The process id keeps parallel
    // fuzzing processes apart, and mkdir's result is ignored, so an existing folder is simply
    // reused.
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/gxfuzz-" + name + "-" +
                         std::to_string(static_cast<long>(getpid()));
    mkdir(folder.c_str(), 0700);
    return folder;
}
