/*
 * Provides a self-removing temporary folder, whole-file reads, and a flattening of a scene graph
 * into world-space triangles with a tolerant comparison. worldTriangles walks the graph depth
 * first, carrying the accumulated matrix and the nearest material down. It rotates and sorts the
 * triangles on a 0.001 grid, so graphs drawing the same triangles in other orders or from other
 * starting corners give equal lists. sameTriangles then pairs the two lists entry by entry.
 */
#include "support/GxTestFiles.h"

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "toolkit/GxShape.h"

namespace fs = std::filesystem;

namespace gxtest {

ScratchFolder::ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "gxio-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place and creates the folder; on failure m_path stays empty,
    // which the destructor checks.
    if (mkdtemp(pattern.data())) m_path = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!m_path.empty()) fs::remove_all(m_path, ec);
}

std::string ScratchFolder::write(const std::string& name, const std::string& bytes) const {
    const std::string p = file(name);
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the path is returned; a failed open writes nothing.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
}

std::vector<std::string> ScratchFolder::entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(m_path))
        names.push_back(e.path().filename().string());
    // Sorted because directory iteration order is unspecified.
    std::sort(names.begin(), names.end());
    return names;
}

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

const GxMaterial* ownMaterial(const GxNode& node, const GxMaterial* inherited) {
    // Scanning from the last attribute lets the node's last material win over earlier ones and
    // over the inherited one.
    for (int i = node.numAttributes() - 1; i >= 0; --i)
        if (node.attribute(i)->isOfType(GxMaterial::classTypeID()))
            return static_cast<const GxMaterial*>(node.attribute(i));
    return inherited;
}

bool lessVec(const GxVec3f& a, const GxVec3f& b) {
    // Compare on a coarse grid so that float noise does not reorder equal positions.
    for (int k = 0; k < 3; ++k) {
        // Rounds to thousandths: 1.2e-3 and 1.4e-3 both become 1 and compare equal, while 1.8e-3
        // gives 2. The order is x, then y, then z.
        const long qa = std::lround(a[k] * 1e3f), qb = std::lround(b[k] * 1e3f);
        if (qa != qb) return qa < qb;
    }
    return false;
}

void canonicalise(WorldTriangle& t) {
    int first = 0;
    for (int c = 1; c < 3; ++c)
        if (lessVec(t.corner[c].position, t.corner[first].position)) first = c;
    // Rotating, not sorting, keeps the winding; on a tie the earlier corner stays first.
    std::rotate(t.corner, t.corner + first, t.corner + 3);
}

void collect(const GxNode& node, const GxMatrix4f& parentWorld, const GxMaterial* inherited,
             std::vector<WorldTriangle>& out) {
    const GxMatrix4f world = node.localMatrix() * parentWorld;
    const GxMaterial* material = ownMaterial(node, inherited);
    if (node.flags() & GxNode::ShapeFlag) {
        std::unique_ptr<GxTriIter> it(static_cast<const GxShape&>(node).triIter());
        GxMatrix4f inverse;
        world.invert(inverse);
        // Normals go through the inverse transpose so they stay perpendicular under non-uniform
        // scale.
        const GxMatrix4f normalMatrix = inverse.transposed();
        const bool mirror = world.determinant() < 0.0f;
        GxTriCorners tri;
        while (it && it->next(tri)) {
            // The test is exact equality of positions, so a triangle whose corners are merely
            // close is kept.
            if (tri.vertex[0] == tri.vertex[1] || tri.vertex[1] == tri.vertex[2] ||
                tri.vertex[0] == tri.vertex[2])
                continue;
            WorldTriangle t;
            for (int c = 0; c < 3; ++c) {
                WorldCorner& w = t.corner[c];
                w.position = world.transformPoint(tri.vertex[c]);
                w.normal = normalMatrix.transformVector(tri.normal[c]);
                // Zero normals stay zero, which normalsWhereGiven uses to skip them.
                if (w.normal.length() > 0.0f) w.normal.normalize();
                w.colour = tri.color[c];
                w.texCoord = tri.texCoord[c];
            }
            // A negative determinant flips orientation; swapping corners 1 and 2 restores
            // counter-clockwise order.
            if (mirror) std::swap(t.corner[1], t.corner[2]);
            // (-1, -1, -1, -1) marks triangles with no material on the node or above it.
            t.diffuse = material ? material->diffuse() : GxVec4f(-1, -1, -1, -1);
            canonicalise(t);
            out.push_back(t);
        }
    }
    const int n =
        (node.flags() & GxNode::LODFlag) ? std::min(node.numChildren(), 1) : node.numChildren();
    for (int i = 0; i < n; ++i)
        if (const GxNode* c = node.child(i)) collect(*c, world, material, out);
}

// Inclusive and per component, so it checks a box of half-width tol, not a distance.
bool near(float a, float b, float tol) { return std::fabs(a - b) <= tol; }

template <class V>
bool nearVec(const V& a, const V& b, int n, float tol) {
    for (int k = 0; k < n; ++k)
        if (!near(a[k], b[k], tol)) return false;
    return true;
}

template <class V>
std::string str(const V& v, int n) {
    std::ostringstream s;
    s << "(";
    for (int k = 0; k < n; ++k) s << (k ? ", " : "") << v[k];
    s << ")";
    return s.str();
}

}  // namespace

std::vector<WorldTriangle> worldTriangles(const GxNode& root) {
    std::vector<WorldTriangle> out;
    collect(root, GxMatrix4f(), nullptr, out);
    // Triangles that match on the grid at all three corners have no defined order, since std::sort
    // is not stable.
    std::sort(out.begin(), out.end(), [](const WorldTriangle& a, const WorldTriangle& b) {
        for (int c = 0; c < 3; ++c) {
            if (lessVec(a.corner[c].position, b.corner[c].position)) return true;
            if (lessVec(b.corner[c].position, a.corner[c].position)) return false;
        }
        return false;
    });
    return out;
}

::testing::AssertionResult sameTriangles(const std::vector<WorldTriangle>& expected,
                                         const std::vector<WorldTriangle>& actual, Compare what,
                                         float tol) {
    // Entries are paired by index, so both lists must already be in worldTriangles order.
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure()
               << expected.size() << " triangles expected, " << actual.size() << " found";
    for (std::size_t t = 0; t < expected.size(); ++t) {
        const WorldTriangle& e = expected[t];
        const WorldTriangle& a = actual[t];
        for (int c = 0; c < 3; ++c) {
            const WorldCorner& ec = e.corner[c];
            const WorldCorner& ac = a.corner[c];
            // The lambda's `what` is the attribute name and hides the Compare argument inside it.
            auto fail = [&](const char* what, const std::string& want, const std::string& got) {
                return ::testing::AssertionFailure()
                       << "triangle " << t << " corner " << c << " at " << str(ec.position, 3)
                       << ": " << what << " " << want << " expected, " << got << " found";
            };
            if (!nearVec(ec.position, ac.position, 3, tol))
                return fail("position", str(ec.position, 3), str(ac.position, 3));
            const bool given = ec.normal.length() > 0.0f || !what.normalsWhereGiven;
            if (what.normals && given && !nearVec(ec.normal, ac.normal, 3, tol))
                return fail("normal", str(ec.normal, 3), str(ac.normal, 3));
            if (what.colours && !nearVec(ec.colour, ac.colour, 3, tol))
                return fail("colour", str(ec.colour, 3), str(ac.colour, 3));
            if (what.texCoords && !nearVec(ec.texCoord, ac.texCoord, 2, tol))
                return fail("texture coordinate", str(ec.texCoord, 2), str(ac.texCoord, 2));
        }
        if (what.diffuse && !nearVec(e.diffuse, a.diffuse, 4, tol))
            return ::testing::AssertionFailure()
                   << "triangle " << t << ": diffuse " << str(e.diffuse, 4) << " expected, "
                   << str(a.diffuse, 4) << " found";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace gxtest
