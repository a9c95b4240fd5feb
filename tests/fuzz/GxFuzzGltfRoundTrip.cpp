// Fuzz harness "gltf_roundtrip": a scene graph from fuzzed triangle data (see gxFuzzGraph)
// written as glTF (.gltf with its buffer, or .glb) and read back; what was written must
// come back: the same triangles in world space, as a multiset, within a small tolerance
// (transforms travel as translation, rotation and scale, so positions may move in their
// last bits). Triangles that have no area in world space or come near the end of the float
// range there are not compared (a coordinate at the end can round to infinity on one side
// and stay finite on the other), nor is anything below a level-of-detail node but its finest level
// (the writer keeps that one only). A failed write or read must leave an error behind.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "GxFuzzInput.h"
#include "frame/GxSimpLib.h"
#include "io/GxModelReader.h"
#include "io/GxModelWriter.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxShape.h"
#include "toolkit/GxTriIter.h"

namespace {

constexpr int kMaxTriangles = 500;

struct Triangle {
    GxVec3f corner[3];
    // The smallest x: the same whichever corner comes first, and no sum to overflow.
    float key() const { return std::min({corner[0][0], corner[1][0], corner[2][0]}); }
};

bool finite(const GxVec3f& p) {
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// Far enough below the largest float that no rounding of a transform takes a coordinate from
// here to infinity.
constexpr float kComparableLimit = 1e37f;

bool comparable(const GxVec3f& p) {
    return std::fabs(p[0]) <= kComparableLimit && std::fabs(p[1]) <= kComparableLimit &&
           std::fabs(p[2]) <= kComparableLimit;
}

float distance(const GxVec3f& a, const GxVec3f& b) {
    return std::max({std::fabs(a[0] - b[0]), std::fabs(a[1] - b[1]), std::fabs(a[2] - b[2])});
}

// Every triangle below `node` in world space (a level-of-detail node: its first child).
void gatherWorld(const GxNode& node, const GxMatrix4f& parentWorld, std::vector<Triangle>& out) {
    const GxMatrix4f world = node.localMatrix() * parentWorld;
    if (node.isOfType(GxShape::classTypeID())) {
        std::unique_ptr<GxTriIter> it(static_cast<const GxShape&>(node).triIter());
        if (!it) return;
        GxTriCorners tri;
        it->reset();
        while (it->next(tri)) {
            Triangle t;
            for (int c = 0; c < 3; ++c) t.corner[c] = world.transformPoint(tri.vertex[c]);
            out.push_back(t);
        }
        return;
    }
    const int children =
        (node.flags() & GxNode::LODFlag) ? std::min(1, node.numChildren()) : node.numChildren();
    for (int i = 0; i < children; ++i)
        if (const GxNode* child = node.child(i)) gatherWorld(*child, world, out);
}

// Leaves out the triangles that are not compared and sorts the others by `key`.
void keepComparable(std::vector<Triangle>& tris, float tolerance) {
    tris.erase(std::remove_if(tris.begin(), tris.end(),
                              [&](const Triangle& t) {
                                  const GxVec3f* p = t.corner;
                                  return !comparable(p[0]) || !comparable(p[1]) ||
                                         !comparable(p[2]) || distance(p[0], p[1]) <= tolerance ||
                                         distance(p[1], p[2]) <= tolerance ||
                                         distance(p[0], p[2]) <= tolerance;
                              }),
               tris.end());
    std::sort(tris.begin(), tris.end(),
              [](const Triangle& a, const Triangle& b) { return a.key() < b.key(); });
}

float extent(const std::vector<Triangle>& tris) {
    float e = 1.0f;
    for (const Triangle& t : tris)
        for (const GxVec3f& p : t.corner)
            if (finite(p)) e = std::max({e, std::fabs(p[0]), std::fabs(p[1]), std::fabs(p[2])});
    return e;
}

bool sameTriangle(const Triangle& a, const Triangle& b, float tolerance) {
    for (int r = 0; r < 3; ++r) {  // the same winding, any first corner
        bool all = true;
        for (int c = 0; c < 3 && all; ++c)
            all = distance(a.corner[c], b.corner[(c + r) % 3]) <= tolerance;
        if (all) return true;
    }
    return false;
}

// Index in `read` of the first unused triangle equal to `t`, or -1.
long findMatch(const Triangle& t, const std::vector<Triangle>& read, std::vector<char>& used,
               float tolerance) {
    auto lo = std::lower_bound(read.begin(), read.end(), t.key() - tolerance,
                               [](const Triangle& r, float k) { return r.key() < k; });
    for (auto it = lo; it != read.end() && it->key() <= t.key() + tolerance; ++it) {
        const auto i = it - read.begin();
        if (!used[std::size_t(i)] && sameTriangle(t, *it, tolerance)) return i;
    }
    return -1;
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "glTF round trip: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool started = (GxSimpLib::init(), true);
    (void)started;
    static const std::string folder = gxFuzzWorkFolder("gltf");
    GxFuzzBytes in(data, size);
    const std::string path = folder + (in.byte() & 1 ? "/model.glb" : "/model.gltf");
    GxAutoPtr<GxGroup> graph = gxFuzzGraph(in, kMaxTriangles);
    GxErrorState::clear();

    GxModelWriter writer;
    if (!writer.write(*graph, path)) {
        if (!GxErrorState::hasError()) fail("a failed write recorded no error");
        GxErrorState::clear();
        return 0;
    }
    GxModelReader reader;
    GxGroup* out = nullptr;
    const unsigned ok = reader.read(path, out);
    GxAutoPtr<GxGroup> model = GxAutoPtr<GxGroup>::adopt(out);
    std::remove(path.c_str());
    std::remove((folder + "/model.bin").c_str());
    std::vector<Triangle> written, read;
    gatherWorld(*graph, GxMatrix4f(), written);
    if (model) gatherWorld(*model, GxMatrix4f(), read);
    const float tolerance = 1e-4f * std::max(extent(written), extent(read));
    keepComparable(written, tolerance);
    keepComparable(read, tolerance);
    if (!ok) {
        // Triangles whose corners differ by less than float arithmetic can tell (denormal
        // coordinates) are written but welded away on reading: an empty model is then right.
        if (written.empty() &&
            GxErrorState::last().message.find("empty model") != std::string::npos) {
            GxErrorState::clear();
            return 0;
        }
        std::fprintf(stderr, "%s\n", GxErrorState::last().toString().c_str());
        fail("what was written does not read back");
    }
    if (written.size() != read.size()) {
        std::fprintf(stderr, "%zu triangles written, %zu read\n", written.size(), read.size());
        fail("the triangle count changed");
    }
    std::vector<char> used(read.size(), 0);
    for (const Triangle& t : written) {
        const long i = findMatch(t, read, used, tolerance);
        if (i < 0) fail("a written triangle did not come back");
        used[std::size_t(i)] = 1;
    }
    GxErrorState::clear();
    return 0;
}
