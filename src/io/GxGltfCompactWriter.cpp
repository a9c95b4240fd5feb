/*
 * Writes a scene graph as a compact glTF (.gltf or .glb) file through tinygltf. ModelBuilder walks
 * the graph from the root and splits each node's transform with GxNodeTransformBaker into a part
 * written on the file node and a residual that is baked into the vertices of the shapes below.
 * Shapes without a transform of their own are welded into primitives and merged into one mesh per
 * node, and that mesh is shared by key when the same shapes recur under the same residual. LOD
 * nodes become an MSFT_lod node with one detached node per extra level. Accessor bytes build up in
 * one buffer view per (stride, target), and finishBuffer lays them out in the single buffer before
 * tinygltf writes a staged file, which is then renamed over the target. With quantization,
 * attributes are stored as small integers under KHR_mesh_quantization, and indices may become
 * strips.
 */
#include "io/GxGltfCompactWriter.h"

#include <assimp/types.h>
#include <tiny_gltf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <tuple>
#include <unordered_map>

#include "io/GxGltfSanitizer.h"
#include "io/GxIoText.h"
#include "io/GxNodeTransformBaker.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxLOD.h"
#include "toolkit/GxMaterial.h"
#include "toolkit/GxShape.h"

namespace fs = std::filesystem;

namespace {

// Errors from this file are reported under this class name, not under the compact writer's own
// name.
constexpr const char* kClass = "GxModelWriter";
// Recursion deeper than this is taken as a cycle in the graph. Both walk and collectLevel then
// fail with code 1.
constexpr int kMaxDepth = 4096;

// One primitive's vertices and triangles, gathered from a shape.
struct Primitive {
    // Positions and normals are already placed in the mesh's frame. Corners index these arrays,
    // three per triangle.
    std::vector<aiVector3D> positions, normals;
    std::vector<std::array<float, 2>> texCoords;
    std::vector<aiColor4D> colours;
    std::vector<unsigned> corners;
    // The vector of an unbound attribute stays empty; these flags say which vectors are filled.
    bool hasNormals = false, hasTexCoords = false, hasColours = false;
    // Set by the caller after gathering. Null selects the default material that materialIndex
    // builds.
    const GxMaterial* material = nullptr;
};

// A vertex by value: position, normal, texture coordinate, colour (zeros where unbound).
struct VertexKey {
    // Layout: 0 to 2 position, 3 to 5 normal, 6 and 7 texture coordinate, 8 to 10 colour.
    std::array<float, 11> v;
    // Keys are compared bit for bit, so 0.0f and -0.0f are different keys. That is why quantized
    // keys add 0 after rounding.
    bool operator==(const VertexKey& o) const {
        return std::memcmp(v.data(), o.v.data(), sizeof v) == 0;
    }
};
struct VertexKeyHash {
    std::size_t operator()(const VertexKey& k) const {
        // Each of the 11 float bit patterns is folded into a 64-bit value by an xor followed by a
        // multiply, then cut to size_t. Because the hash reads the same bits that equality
        // compares, equal keys always hash equally.
        std::uint64_t h = 1469598103934665603ull;
        std::uint32_t bits[11];
        std::memcpy(bits, k.v.data(), sizeof bits);
        for (std::uint32_t b : bits) h = (h ^ b) * 1099511628211ull;
        return std::size_t(h);
    }
};

// Returns a default-constructed V when any of the first n components is NaN or infinite. For
// example, a normal (1, NaN, 0) becomes the zero vector as a whole instead of keeping one bad
// component.
template <class V>
V finiteOrZero(const V& v, int n) {
    for (int k = 0; k < n; ++k)
        if (!std::isfinite(v[k])) return V();
    return v;
}

// The shape's triangles placed by `m` (equal corners welded into one vertex; degenerate
// and non-finite triangles left out; a mirror reverses the winding).
bool gatherPrimitive(const GxShape& shape, const GxMatrix4f& m, bool quantized, Primitive& out) {
    // A shape without a triangle iterator gives false, and the caller leaves it out.
    std::unique_ptr<GxTriIter> it(shape.triIter());
    if (!it) return false;
    unsigned nb = 0, tb = 0, cb = 0;
    // Only whether each count is zero matters here: a non-zero count means that attribute is bound
    // per corner.
    it->bindings(nb, tb, cb);
    out.hasNormals = nb != 0;
    out.hasTexCoords = tb != 0;
    out.hasColours = cb != 0;
    // An identity placement skips all transforming, including the normal matrix and the mirror
    // test.
    const bool place = !m.isIdentity();
    GxMatrix4f normalMatrix;
    // Normals go through the inverse transpose, so a non-uniform scale keeps them perpendicular to
    // the surface. This happens only when the matrix can be inverted.
    if (place && m.invert(normalMatrix)) normalMatrix = normalMatrix.transposed();
    // A negative determinant flips handedness. Swapping two corners below keeps the front faces on
    // the same side.
    const bool mirror = place && m.determinant() < 0.0f;
    std::unordered_map<VertexKey, unsigned, VertexKeyHash> index;
    GxTriCorners tri;
    it->reset();
    while (it->next(tri)) {
        const GxVec3f* p = tri.vertex;
        // The degenerate test compares exact positions before placement. A triangle with two equal
        // corners has no area.
        if (p[0] == p[1] || p[1] == p[2] || p[0] == p[2]) continue;
        if (!p[0].isFinite() || !p[1].isFinite() || !p[2].isFinite()) continue;
        unsigned corner[3];
        for (int c = 0; c < 3; ++c) {
            // Strips repeat their shared vertices: equal corners become one vertex.
            VertexKey key;
            // Unbound attributes leave zeros in the key, so two corners differ only by the
            // attributes that are actually bound.
            const GxVec3f n = out.hasNormals ? finiteOrZero(tri.normal[c], 3) : GxVec3f();
            const GxVec2f uv = out.hasTexCoords ? finiteOrZero(tri.texCoord[c], 2) : GxVec2f();
            const GxVec3f col = out.hasColours ? finiteOrZero(tri.color[c], 3) : GxVec3f();
            key.v = {p[c][0], p[c][1], p[c][2], n[0],   n[1],  n[2],
                     uv[0],   uv[1],   col[0],  col[1], col[2]};
            // Quantized, corners that differ below the stored precision are one vertex too:
            // normals are stored in signed bytes, texture coordinates in 16 bits, colours
            // in bytes (+ 0 makes a rounded -0 equal to 0 bit for bit).
            if (quantized) {
                // Example: a normal component of 0.5 gives round(63.5) = 64, and 0.503 gives
                // round(63.881) = 64. Both corners therefore weld into one vertex.
                for (std::size_t k = 3; k < 6; ++k) key.v[k] = std::round(key.v[k] * 127.0f) + 0.0f;
                for (std::size_t k = 6; k < 8; ++k)
                    key.v[k] = std::round(key.v[k] * 65535.0f) + 0.0f;
                for (std::size_t k = 8; k < 11; ++k)
                    key.v[k] = std::round(key.v[k] * 255.0f) + 0.0f;
            }
            // A seen key returns its earlier index. A new key gets the next index, and that index
            // stays equal to the vertex's position in every attribute array, because all arrays
            // grow together below.
            const auto [found, added] =
                index.emplace(key, static_cast<unsigned>(out.positions.size()));
            corner[c] = found->second;
            // The vertex's data was stored when its key was first met.
            if (!added) continue;
            // The key uses the unplaced values. Welding is unaffected because the same m places
            // every corner.
            const GxVec3f q = place ? m.transformPoint(p[c]) : p[c];
            out.positions.emplace_back(q[0], q[1], q[2]);
            if (out.hasNormals) {
                // Placed normals are not renormalized here; repairNormals handles them after the
                // loop.
                const GxVec3f placedNormal = place ? normalMatrix.transformVector(n) : n;
                out.normals.emplace_back(placedNormal[0], placedNormal[1], placedNormal[2]);
            }
            if (out.hasTexCoords) out.texCoords.push_back({uv[0], uv[1]});
            // Colours are stored opaque: the alpha is always 1.
            if (out.hasColours) out.colours.emplace_back(col[0], col[1], col[2], 1.0f);
        }
        // For a mirror, corners 1 and 2 swap: (a, b, c) is written as (a, c, b).
        out.corners.insert(out.corners.end(), {corner[0], mirror ? corner[2] : corner[1],
                                               mirror ? corner[1] : corner[2]});
    }
    // If repairNormals reports failure, the primitive drops its normals entirely instead of
    // keeping some of them.
    if (out.hasNormals &&
        !GxGltfSanitizer::repairNormals(out.positions, out.corners, out.normals)) {
        out.hasNormals = false;
        out.normals.clear();
    }
    if (out.hasColours) GxGltfSanitizer::clampColours(out.colours);
    // Returns true even when every triangle was left out. meshOf later drops primitives with no
    // corners.
    return true;
}

// The triangle list `corners` as one triangle strip (glTF's TRIANGLE_STRIP: triangle i is
// (s[i], s[i+1], s[i+2]) for even i, (s[i+1], s[i], s[i+2]) for odd i), strips joined by
// repeated indices, whose degenerate triangles draw nothing. Greedy: strips start at the
// unused triangles with the fewest neighbours first (those on borders and corners, which
// would otherwise be left alone), in the rotation that goes furthest, and go on while the
// triangle across their last edge is unused.
std::vector<unsigned> stripOf(const std::vector<unsigned>& corners) {
    // Trailing corners that do not make a whole triangle are ignored.
    const std::size_t triangles = corners.size() / 3;
    // The triangle corner that starts each directed edge, through a hash of the pair.
    std::unordered_map<std::uint64_t, std::uint32_t> edgeOwner;
    edgeOwner.reserve(corners.size());
    // The start index goes in the high 32 bits and the end in the low 32, so every ordered pair
    // gives its own key.
    auto edgeKey = [](unsigned from, unsigned to) { return (std::uint64_t(from) << 32) | to; };
    // emplace keeps the first owner of a directed edge. When a later triangle repeats the same
    // directed edge, it cannot be reached across that edge.
    for (std::size_t t = 0; t < triangles; ++t)
        for (std::size_t k = 0; k < 3; ++k)
            edgeOwner.emplace(edgeKey(corners[3 * t + k], corners[3 * t + (k + 1) % 3]),
                              std::uint32_t(3 * t + k));
    std::vector<char> used(triangles, 0);
    // The unused triangle with the directed edge from -> to (-1: none), and its third corner.
    auto across = [&](unsigned from, unsigned to, unsigned& third) -> long {
        // A neighbour with the same winding owns the shared edge in the reverse direction, which
        // is why callers pass the edge reversed.
        const auto found = edgeOwner.find(edgeKey(from, to));
        if (found == edgeOwner.end()) return -1;
        // The stored value is a corner slot: dividing by 3 gives the triangle, the remainder gives
        // the corner. The third corner follows the edge's end.
        const std::size_t t = found->second / 3, k = found->second % 3;
        // Each triangle is used only once, so it appears in exactly one strip.
        if (used[t]) return -1;
        third = corners[3 * t + (k + 2) % 3];
        return long(t);
    };
    // Extends the strip that starts at `start` as far as it goes; with `keep` false the
    // triangles taken are given back and only the count is wanted.
    std::vector<std::size_t> taken;
    auto extend = [&](std::vector<unsigned>& strip, std::size_t start, bool keep) {
        taken.clear();
        for (;;) {
            // Example: starting strip (a, b, c) with start 0 has size 3, so i = 1 is odd. The next
            // triangle is then (c, b, d) and must own the edge c to b, the reverse of the edge b
            // to c that (a, b, c) owns.
            const std::size_t i = strip.size() - 2 - start;  // the next triangle's number
            const unsigned x = strip[strip.size() - 2], y = strip.back();
            unsigned third = 0;
            const long t = i % 2 == 0 ? across(x, y, third) : across(y, x, third);
            if (t < 0) break;
            used[std::size_t(t)] = 1;
            taken.push_back(std::size_t(t));
            strip.push_back(third);
        }
        const std::size_t count = taken.size();
        // Probe mode: the taken triangles are marked unused again and the strip is cut back to its
        // starting triangle.
        if (!keep) {
            for (std::size_t t : taken) used[t] = 0;
            strip.resize(start + 3);
        }
        return count;
    };
    // Start order: fewest neighbours first.
    std::vector<std::uint32_t> order(triangles);
    // Each triangle's count of edges whose reverse edge exists somewhere, 0 to 3, fits in a byte.
    std::vector<std::uint8_t> neighbours(triangles, 0);
    for (std::size_t t = 0; t < triangles; ++t) {
        order[t] = std::uint32_t(t);
        for (std::size_t k = 0; k < 3; ++k)
            neighbours[t] +=
                edgeOwner.count(edgeKey(corners[3 * t + (k + 1) % 3], corners[3 * t + k])) != 0;
    }
    // The stable sort keeps index order among equal counts, so the same input always gives the
    // same strip.
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return neighbours[a] < neighbours[b];
    });

    std::vector<unsigned> strip, probe;
    strip.reserve(corners.size());
    for (std::uint32_t t : order) {
        if (used[t]) continue;
        // The start triangle is marked used before probing, so no probe can loop back into it.
        used[t] = 1;
        const unsigned* c = &corners[3 * std::size_t(t)];
        // The rotation whose strip goes furthest.
        int best = 0;
        std::size_t bestCount = 0;
        // Rotation 0 always sets the baseline. A tie keeps the earliest rotation.
        for (int r = 0; r < 3; ++r) {
            probe.assign({c[r], c[(r + 1) % 3], c[(r + 2) % 3]});
            const std::size_t count = extend(probe, 0, false);
            if (r == 0 || count > bestCount) {
                best = r;
                bestCount = count;
            }
        }
        const unsigned first = c[best];
        if (!strip.empty()) {
            // Join: repeat the last index and the new first one, and once more so that the
            // new strip starts at an even position (its winding as the list gives it).
            strip.push_back(strip.back());
            strip.push_back(first);
            // Example: a strip of 5 indices grows to 7 after the two repeats, which is odd, so
            // first is added once more and the new strip starts at 8. A strip of 4 reaches 6 and
            // needs no extra index. Every joining triangle repeats an index and draws nothing.
            if (strip.size() % 2 != 0) strip.push_back(first);
        }
        // The new strip's first position; extend counts triangle parity from here.
        const std::size_t start = strip.size();
        strip.insert(strip.end(), {first, c[(best + 1) % 3], c[(best + 2) % 3]});
        // This time the taken triangles stay used and their indices stay in the strip.
        extend(strip, start, true);
    }
    // The caller uses the strip only when it is shorter than the list.
    return strip;
}

// The last unqualified GxMaterial attribute on the node wins. Attributes that have a qualifier are
// skipped, and a node with no such material passes on the inherited one.
const GxMaterial* materialBelow(const GxNode& node, const GxMaterial* inherited) {
    for (int i = node.numAttributes() - 1; i >= 0; --i)
        if (!node.attributeQualifier(i) && node.attribute(i)->isOfType(GxMaterial::classTypeID()))
            return static_cast<const GxMaterial*>(node.attribute(i));
    return inherited;
}

bool isShape(const GxNode& n) { return (n.flags() & GxNode::ShapeFlag) != 0; }

// `v` rounded to 9 significant digits. The digits are an integer below 2^53 and the power of
// ten is exact up to 1e22, so one multiplication or division gives the double nearest to the
// decimal, as reading its text would (without formatting and parsing it, which costs more than
// the rest of writing a model of many nodes).
double roundToFloatDigits(double v) {
    // Zero and non-finite values are returned unchanged, because log10 of 0 is minus infinity.
    if (v == 0.0 || !std::isfinite(v)) return v;
    // Example: v = 123.456789012 gives log10 of about 2.09, so exponent 2 and shift 6.
    // round(123456789.012) / 1e6 then gives 123.456789.
    const int exponent = static_cast<int>(std::floor(std::log10(std::fabs(v))));
    const int shift = 8 - exponent;
    // Powers of ten beyond 1e22 are not exact doubles, so these values go through %.9g text and
    // strtod.
    if (shift < -22 || shift > 22) {  // rare: through the text
        char text[32];
        std::snprintf(text, sizeof text, "%.9g", v);
        return std::strtod(text, nullptr);
    }
    // Built once: 1e0 to 1e22, each made by exact multiplication. Function-local static
    // initialization is thread-safe in C++.
    static const std::array<double, 23> kPowers = [] {
        std::array<double, 23> p{};
        p[0] = 1.0;
        for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10.0;
        return p;
    }();
    const double scale = kPowers[std::size_t(std::abs(shift))];
    // A negative shift divides instead. For example, 1.234567891e12 has exponent 12 and shift -4,
    // so it becomes round(v / 1e4) * 1e4.
    return shift >= 0 ? std::round(v * scale) / scale : std::round(v / scale) * scale;
}

// A node matrix as the file holds it (glTF's column-major order is our row-vector layout),
// each element rounded to the 9 significant digits that keep a float exact: the text of a
// model of many nodes is mostly their matrices.
std::vector<double> fileMatrix(const GxMatrix4d& m) {
    // Copies all 16 elements in m's storage order.
    std::vector<double> out(m.data(), m.data() + 16);
    for (double& v : out) v = roundToFloatDigits(v);
    return out;
}

// Builds the tinygltf model; one use per write.
class ModelBuilder {
public:
    // The coverage list is copied into the builder and gives the screen coverage per LOD level.
    ModelBuilder(bool quantize, const std::vector<float>& coverage)
        : m_quantize(quantize), m_coverage(coverage) {}

    unsigned build(const GxNode& root, tinygltf::Model& model);
    int triangles() const { return m_triangles; }

private:
    using MeshKey =
        std::tuple<std::vector<std::pair<const GxNode*, const GxMaterial*>>, std::array<float, 16>>;
    struct Mesh {
        // -1 means the mesh had no triangles, so no glTF mesh exists for it.
        int index = -1;
        // Quantized, this is a scaling by the step followed by a translation to the minimum
        // corner. addPrimitiveAccessors reads the step from (0,0) and the origin from row 3.
        GxMatrix4d dequantize;  // identity without quantization
    };

    unsigned walk(const GxNode& node, const GxMaterial* inherited, const GxMatrix4d& inherited4,
                  int depth, int parent);
    unsigned writeLod(const GxLOD& lod, const GxMaterial* material, const GxMatrix4d& trs,
                      const GxMatrix4d& residual, int fileNode, int parent);
    // The mesh of `primitives` (empty: -1), shared through `key` when given.
    unsigned meshOf(std::vector<Primitive>& primitives, const std::string& name, const MeshKey* key,
                    Mesh& mesh);
    int addNode(const std::string& name, const GxMatrix4d& m, int parent);
    void setMesh(int fileNode, const Mesh& mesh, const GxMatrix4d& trs, bool hasChildren);
    unsigned collectLevel(const GxNode& node, const GxMaterial* material, const GxMatrix4f& m,
                          int depth, std::vector<Primitive>& out);
    int materialIndex(const GxMaterial* material);
    int addAccessor(const void* data, std::size_t bytes, int componentType, int type,
                    std::size_t count, int stride, bool normalized, int target);
    void finishBuffer();
    int addFloatAttribute(const std::vector<float>& values, int components);
    int addPrimitiveAccessors(const Primitive& p, const GxMatrix4d& dequantize,
                              tinygltf::Primitive& out);

    bool m_quantize;
    std::vector<float> m_coverage;
    tinygltf::Model* m_model = nullptr;
    // Empty meshes are cached too, so their shapes are not gathered again.
    std::map<MeshKey, Mesh> m_shared;
    // One glTF material per distinct pointer, and null counts as a pointer of its own.
    std::map<const GxMaterial*, int> m_materials;
    // Buffer views by (stride, target), filled while the meshes are added.
    struct View {
        int index = -1;
        std::vector<unsigned char> data;
    };
    std::map<std::pair<int, int>, View> m_views;
    GxNodeTransformBaker m_baker;
    // The sum over every primitive written, counted once per shared mesh.
    int m_triangles = 0;
};

int ModelBuilder::addNode(const std::string& name, const GxMatrix4d& m, int parent) {
    tinygltf::Node node;
    node.name = name;
    // An identity matrix is left out, since glTF treats a node without a transform as identity.
    if (!m.isIdentity()) node.matrix = fileMatrix(m);
    const int index = static_cast<int>(m_model->nodes.size());
    m_model->nodes.push_back(std::move(node));
    // parent >= 0 makes the node a child of that node; -1 makes it a scene root.
    if (parent >= 0)
        m_model->nodes[std::size_t(parent)].children.push_back(index);
    else if (parent == -1)
        m_model->scenes[0].nodes.push_back(index);
    return index;  // parent -2: a node outside the tree (an LOD level)
}

// Hangs the mesh on the file node; a quantized mesh's dequantizing transform joins the
// node's own, or a child node of its own when the node has children.
void ModelBuilder::setMesh(int fileNode, const Mesh& mesh, const GxMatrix4d& trs,
                           bool hasChildren) {
    // No mesh: the file node stays an empty group.
    if (mesh.index < 0) return;
    // Unquantized, the mesh hangs on the node directly.
    if (mesh.dequantize.isIdentity()) {
        m_model->nodes[std::size_t(fileNode)].mesh = mesh.index;
        return;
    }
    // The node's children must not inherit the dequantizing scale, so the mesh goes on a child
    // node of the same name that carries only that transform.
    if (hasChildren) {
        const int holder =
            addNode(m_model->nodes[std::size_t(fileNode)].name, mesh.dequantize, fileNode);
        m_model->nodes[std::size_t(holder)].mesh = mesh.index;
        return;
    }
    // With row vectors the left matrix applies first: vertices are dequantized, then placed by
    // trs.
    const GxMatrix4d m = mesh.dequantize * trs;
    tinygltf::Node& node = m_model->nodes[std::size_t(fileNode)];
    node.matrix = fileMatrix(m);
    node.mesh = mesh.index;
}

int ModelBuilder::materialIndex(const GxMaterial* material) {
    auto found = m_materials.find(material);
    if (found != m_materials.end()) return found->second;
    static const GxMaterial plain;
    // A null material gets a default-constructed GxMaterial, built once for all calls.
    const GxMaterial& m = material ? *material : plain;
    tinygltf::Material out;
    // Names are numbered by position in the materials list.
    out.name = "material_" + std::to_string(m_model->materials.size());
    const GxVec4f& d = m.diffuse();
    out.pbrMetallicRoughness.baseColorFactor = {
        GxGltfSanitizer::unitRange(d[0]), GxGltfSanitizer::unitRange(d[1]),
        GxGltfSanitizer::unitRange(d[2]), GxGltfSanitizer::unitRange(d[3])};
    out.pbrMetallicRoughness.metallicFactor = 0.0;
    // The sanitized shininess is taken as a fraction of kMaxShininess. For example, a quarter of
    // it gives roughness 1 − 0.5 = 0.5.
    const double gloss = GxGltfSanitizer::shininess(m.shininess()) / GxGltfSanitizer::kMaxShininess;
    out.pbrMetallicRoughness.roughnessFactor = 1.0 - std::sqrt(gloss);
    const GxVec4f& e = m.emissive();
    out.emissiveFactor = {GxGltfSanitizer::unitRange(e[0]), GxGltfSanitizer::unitRange(e[1]),
                          GxGltfSanitizer::unitRange(e[2])};
    // Only a clamped alpha below 1 sets blending; otherwise the material keeps the default mode.
    if (GxGltfSanitizer::unitRange(d[3]) < 1.0f) out.alphaMode = "BLEND";
    const int index = static_cast<int>(m_model->materials.size());
    m_model->materials.push_back(std::move(out));
    m_materials.emplace(material, index);
    return index;
}

// Appends the bytes to the buffer view shared by every accessor of the same stride and
// target (a view per accessor costs more in the file's text than many small meshes hold).
int ModelBuilder::addAccessor(const void* data, std::size_t bytes, int componentType, int type,
                              std::size_t count, int stride, bool normalized, int target) {
    // The first accessor with a given (stride, target) creates the view. The view's index is its
    // position in bufferViews, which finishBuffer relies on.
    auto [found, added] = m_views.try_emplace({stride, target});
    View& view = found->second;
    if (added) {
        view.index = static_cast<int>(m_model->bufferViews.size());
        tinygltf::BufferView v;
        v.buffer = 0;
        v.byteStride = std::size_t(stride);
        v.target = target;
        m_model->bufferViews.push_back(v);
    }
    // Strided views hold whole vertices; index views mix widths, so keep 4-byte alignment.
    view.data.resize((view.data.size() + 3) & ~std::size_t(3), 0);
    tinygltf::Accessor accessor;
    accessor.bufferView = view.index;
    // The offset is within the view. finishBuffer places the view itself in the buffer later.
    accessor.byteOffset = view.data.size();
    accessor.componentType = componentType;
    accessor.type = type;
    accessor.count = count;
    accessor.normalized = normalized;
    const auto* b = static_cast<const unsigned char*>(data);
    view.data.insert(view.data.end(), b, b + bytes);
    m_model->accessors.push_back(accessor);
    return static_cast<int>(m_model->accessors.size()) - 1;
}

// Lays the views out one after the other in the file's buffer.
void ModelBuilder::finishBuffer() {
    tinygltf::Buffer& buffer = m_model->buffers[0];
    std::vector<View*> ordered(m_views.size(), nullptr);
    // Views are ordered by their index, which is their creation order, so byte offsets grow with
    // the view index.
    for (auto& entry : m_views) ordered[std::size_t(entry.second.index)] = &entry.second;
    for (View* view : ordered) {
        // Every view starts on a 4-byte boundary in the buffer.
        buffer.data.resize((buffer.data.size() + 3) & ~std::size_t(3), 0);
        tinygltf::BufferView& v = m_model->bufferViews[std::size_t(view->index)];
        v.byteOffset = buffer.data.size();
        v.byteLength = view->data.size();
        buffer.data.insert(buffer.data.end(), view->data.begin(), view->data.end());
        // The view's bytes are freed once copied; this is why finishBuffer must run only once.
        std::vector<unsigned char>().swap(view->data);
    }
}

// The stride is components times 4: 8 bytes for VEC2 and 12 for VEC3.
int ModelBuilder::addFloatAttribute(const std::vector<float>& values, int components) {
    return addAccessor(values.data(), values.size() * sizeof(float), TINYGLTF_COMPONENT_TYPE_FLOAT,
                       components == 2 ? TINYGLTF_TYPE_VEC2 : TINYGLTF_TYPE_VEC3,
                       values.size() / std::size_t(components), components * int(sizeof(float)),
                       false, TINYGLTF_TARGET_ARRAY_BUFFER);
}

// Clamps to [-1, 1], scales, and rounds half away from zero. For example, -0.5 at 127 gives -63.5,
// which becomes -64.
template <class T>
T quantizeUnit(float v, float scale) {
    return static_cast<T>(std::lround(std::clamp(v, -1.0f, 1.0f) * scale));
}

int ModelBuilder::addPrimitiveAccessors(const Primitive& p, const GxMatrix4d& dequantize,
                                        tinygltf::Primitive& out) {
    const std::size_t n = p.positions.size();
    if (m_quantize) {
        // Positions: p = q * step + origin, the mesh's dequantizing transform.
        const double step = dequantize(0, 0);
        const double origin[3] = {dequantize(3, 0), dequantize(3, 1), dequantize(3, 2)};
        // A fourth, zero component pads each vertex to 8 bytes, which keeps the stride a multiple
        // of 4.
        std::vector<std::uint16_t> q(4 * n, 0);
        std::array<double, 3> lo{65535, 65535, 65535}, hi{0, 0, 0};
        for (std::size_t v = 0; v < n; ++v) {
            const float c[3] = {p.positions[v].x, p.positions[v].y, p.positions[v].z};
            for (int k = 0; k < 3; ++k) {
                const double value =
                    std::clamp(std::round((double(c[k]) - origin[k]) / step), 0.0, 65535.0);
                q[4 * v + std::size_t(k)] = static_cast<std::uint16_t>(value);
                lo[std::size_t(k)] = std::min(lo[std::size_t(k)], value);
                hi[std::size_t(k)] = std::max(hi[std::size_t(k)], value);
            }
        }
        const int position =
            addAccessor(q.data(), q.size() * 2, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                        TINYGLTF_TYPE_VEC3, n, 8, false, TINYGLTF_TARGET_ARRAY_BUFFER);
        // POSITION accessors carry their bounds, here in quantized units.
        m_model->accessors[std::size_t(position)].minValues.assign(lo.begin(), lo.end());
        m_model->accessors[std::size_t(position)].maxValues.assign(hi.begin(), hi.end());
        out.attributes["POSITION"] = position;
        if (p.hasNormals) {
            // Normals are padded to 4 bytes per vertex and stored as normalized signed bytes.
            std::vector<std::int8_t> qn(4 * n, 0);
            for (std::size_t v = 0; v < n; ++v) {
                qn[4 * v] = quantizeUnit<std::int8_t>(p.normals[v].x, 127.0f);
                qn[4 * v + 1] = quantizeUnit<std::int8_t>(p.normals[v].y, 127.0f);
                qn[4 * v + 2] = quantizeUnit<std::int8_t>(p.normals[v].z, 127.0f);
            }
            out.attributes["NORMAL"] =
                addAccessor(qn.data(), qn.size(), TINYGLTF_COMPONENT_TYPE_BYTE, TINYGLTF_TYPE_VEC3,
                            n, 4, true, TINYGLTF_TARGET_ARRAY_BUFFER);
        }
        if (p.hasColours) {
            // Colours are padded to 4 bytes as normalized bytes. The fourth byte is padding, not
            // alpha.
            std::vector<std::uint8_t> qc(4 * n, 0);
            for (std::size_t v = 0; v < n; ++v) {
                qc[4 * v] = quantizeUnit<std::uint8_t>(p.colours[v].r, 255.0f);
                qc[4 * v + 1] = quantizeUnit<std::uint8_t>(p.colours[v].g, 255.0f);
                qc[4 * v + 2] = quantizeUnit<std::uint8_t>(p.colours[v].b, 255.0f);
            }
            out.attributes["COLOR_0"] =
                addAccessor(qc.data(), qc.size(), TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                            TINYGLTF_TYPE_VEC3, n, 4, true, TINYGLTF_TARGET_ARRAY_BUFFER);
        }
        // Only texture coordinates that all lie within [0, 1] fit normalized 16-bit storage. Any
        // others fall back to floats below.
        const bool unitTexCoords =
            p.hasTexCoords && std::all_of(p.texCoords.begin(), p.texCoords.end(), [](auto& t) {
                return t[0] >= 0.0f && t[0] <= 1.0f && t[1] >= 0.0f && t[1] <= 1.0f;
            });
        if (unitTexCoords) {
            std::vector<std::uint16_t> qt(2 * n, 0);
            for (std::size_t v = 0; v < n; ++v) {
                qt[2 * v] = quantizeUnit<std::uint16_t>(p.texCoords[v][0], 65535.0f);
                qt[2 * v + 1] = quantizeUnit<std::uint16_t>(p.texCoords[v][1], 65535.0f);
            }
            out.attributes["TEXCOORD_0"] =
                addAccessor(qt.data(), qt.size() * 2, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                            TINYGLTF_TYPE_VEC2, n, 4, true, TINYGLTF_TARGET_ARRAY_BUFFER);
        }
    }
    if (!m_quantize) {
        std::vector<float> values;
        values.reserve(3 * n);
        // Bounds start out of range, so the first vertex sets them.
        std::array<double, 3> lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
        for (const aiVector3D& v : p.positions) {
            values.insert(values.end(), {v.x, v.y, v.z});
            for (int k = 0; k < 3; ++k) {
                lo[std::size_t(k)] = std::min(lo[std::size_t(k)], double(v[k]));
                hi[std::size_t(k)] = std::max(hi[std::size_t(k)], double(v[k]));
            }
        }
        const int position = addFloatAttribute(values, 3);
        m_model->accessors[std::size_t(position)].minValues.assign(lo.begin(), lo.end());
        m_model->accessors[std::size_t(position)].maxValues.assign(hi.begin(), hi.end());
        out.attributes["POSITION"] = position;
        if (p.hasNormals) {
            values.clear();
            for (const aiVector3D& v : p.normals) values.insert(values.end(), {v.x, v.y, v.z});
            out.attributes["NORMAL"] = addFloatAttribute(values, 3);
        }
        if (p.hasColours) {
            values.clear();
            for (const aiColor4D& c : p.colours) values.insert(values.end(), {c.r, c.g, c.b});
            out.attributes["COLOR_0"] = addFloatAttribute(values, 3);
        }
    }
    // Float texture coordinates are written when unquantized, and also when quantized coordinates
    // left [0, 1].
    if (p.hasTexCoords && !out.attributes.count("TEXCOORD_0")) {
        std::vector<float> values;
        for (const auto& t : p.texCoords) values.insert(values.end(), {t[0], t[1]});
        out.attributes["TEXCOORD_0"] = addFloatAttribute(values, 2);
    }
    // Indices: 8 or 16 bits where the vertices allow; quantized, as a strip where that
    // takes fewer indices than the list.
    const std::vector<unsigned>* corners = &p.corners;
    // Strips are tried only when quantized. The strip replaces the list only when it is strictly
    // shorter.
    std::vector<unsigned> strip;
    out.mode = TINYGLTF_MODE_TRIANGLES;
    if (m_quantize) {
        strip = stripOf(p.corners);
        if (strip.size() < p.corners.size()) {
            corners = &strip;
            out.mode = TINYGLTF_MODE_TRIANGLE_STRIP;
        }
    }
    // The index width follows the vertex count. For example, 255 vertices have a highest index of
    // 254, which fits a byte.
    if (n <= 255) {
        std::vector<std::uint8_t> idx(corners->begin(), corners->end());
        out.indices = addAccessor(idx.data(), idx.size(), TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                                  TINYGLTF_TYPE_SCALAR, idx.size(), 0, false,
                                  TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
    } else if (n <= 65535) {
        std::vector<std::uint16_t> idx(corners->begin(), corners->end());
        out.indices = addAccessor(idx.data(), idx.size() * 2,
                                  TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR,
                                  idx.size(), 0, false, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
    } else {
        out.indices = addAccessor(corners->data(), corners->size() * 4,
                                  TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_SCALAR,
                                  corners->size(), 0, false, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
    }
    // Always returns 1; meshOf ignores the result.
    return 1;
}

unsigned ModelBuilder::meshOf(std::vector<Primitive>& primitives, const std::string& name,
                              const MeshKey* key, Mesh& mesh) {
    // Reset first, so a reused Mesh never keeps an old index or dequantize transform.
    mesh = Mesh();
    if (key) {
        auto found = m_shared.find(*key);
        // A cached mesh is reused even when it is empty (index -1).
        if (found != m_shared.end()) {
            mesh = found->second;
            return 1;
        }
    }
    // Primitives whose triangles were all left out are dropped before anything is written.
    primitives.erase(std::remove_if(primitives.begin(), primitives.end(),
                                    [](const Primitive& p) { return p.corners.empty(); }),
                     primitives.end());
    if (!primitives.empty()) {
        if (m_quantize) {
            // One step for the whole mesh: its primitives share the node's transform.
            double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
            for (const Primitive& p : primitives)
                for (const aiVector3D& v : p.positions)
                    for (int k = 0; k < 3; ++k) {
                        lo[k] = std::min(lo[k], double(v[k]));
                        hi[k] = std::max(hi[k], double(v[k]));
                    }
            // The largest side sets one uniform step. For example, a 10 × 2 × 1 box gets a step of
            // 10 / 65535, and its y and z use only part of the range.
            const double extent = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
            // When every vertex is one point, a step of 1 avoids dividing by zero.
            const double step = extent > 0.0 ? extent / 65535.0 : 1.0;
            mesh.dequantize = GxMatrix4d::scaling(step, step, step) *
                              GxMatrix4d::translation(lo[0], lo[1], lo[2]);
        }
        tinygltf::Mesh out;
        out.name = name;
        for (const Primitive& p : primitives) {
            tinygltf::Primitive prim;
            addPrimitiveAccessors(p, mesh.dequantize, prim);
            prim.material = materialIndex(p.material);
            out.primitives.push_back(std::move(prim));
            m_triangles += static_cast<int>(p.corners.size() / 3);
        }
        mesh.index = static_cast<int>(m_model->meshes.size());
        m_model->meshes.push_back(std::move(out));
    }
    // Stored under its key even when empty, so later placements skip gathering.
    if (key) m_shared.emplace(*key, mesh);
    return 1;
}

// The shapes of an LOD level, placed by `m` in the LOD node's frame.
unsigned ModelBuilder::collectLevel(const GxNode& node, const GxMaterial* material,
                                    const GxMatrix4f& m, int depth, std::vector<Primitive>& out) {
    if (depth > kMaxDepth)
        return GxErrorState::fail(kClass, "write", "cannot write a graph with a cycle", 1);
    material = materialBelow(node, material);
    // The node's own transform applies first, then m.
    const GxMatrix4f here = node.localMatrix() * m;
    if (isShape(node)) {
        Primitive p;
        if (gatherPrimitive(static_cast<const GxShape&>(node), here, m_quantize, p)) {
            p.material = material;
            out.push_back(std::move(p));
        }
        return 1;
    }
    // A node with the LOD flag contributes only its first child, so a nested LOD gives its level
    // 0.
    const int n =
        (node.flags() & GxNode::LODFlag) ? std::min(1, node.numChildren()) : node.numChildren();
    for (int i = 0; i < n; ++i)
        if (const GxNode* c = node.child(i))
            if (!collectLevel(*c, material, here, depth + 1, out)) return GxErrorState::passOn();
    return 1;
}

// parent is unused: the level nodes are detached, and the LOD's own file node was already placed
// by walk.
unsigned ModelBuilder::writeLod(const GxLOD& lod, const GxMaterial* material, const GxMatrix4d& trs,
                                const GxMatrix4d& residual, int fileNode, int parent) {
    (void)parent;
    std::vector<int> ids;
    tinygltf::Value::Array coverage;
    for (int level = 0; level < lod.numChildren(); ++level) {
        const GxNode* c = lod.child(level);
        if (!c) continue;
        // An LOD node placed along several paths shares its levels' meshes.
        MeshKey key;
        // The (&lod, nullptr) pair keeps level keys apart from the keys that walk builds. Listing
        // the level child and its material tells the levels apart.
        std::get<0>(key) = {{&lod, nullptr}, {c, material}};
        const GxMatrix4f r(residual);
        std::copy(r.data(), r.data() + 16, std::get<1>(key).begin());
        std::vector<Primitive> primitives;
        // Shapes are collected only for a key not already cached.
        if (!m_shared.count(key) && !collectLevel(*c, material, r, 0, primitives))
            return GxErrorState::passOn();
        Mesh mesh;
        if (!meshOf(primitives, c->name().empty() ? lod.name() : c->name(), &key, mesh))
            return GxErrorState::passOn();
        // Level 0 hangs on the LOD's file node. Each further level gets a detached node (parent
        // -2) with the same written transform.
        int target = fileNode;
        if (level > 0) {
            target = addNode(lod.name() + "_lod" + std::to_string(level), trs, -2);
            ids.push_back(target);
        }
        // hasChildren is false, so a dequantizing transform is folded into the level node's
        // matrix.
        setMesh(target, mesh, trs, false);
        // Given values apply first. Beyond them, each level takes half the previous value,
        // starting from 0.5. For example, three levels with no given values get 0.5, 0.25 and
        // 0.125.
        float value = level < static_cast<int>(m_coverage.size()) ? m_coverage[std::size_t(level)]
                      : coverage.empty()                          ? 0.5f
                                         : float(coverage.back().Get<double>() * 0.5);
        coverage.emplace_back(double(value));
    }
    // An LOD whose only usable level is level 0 writes no extension.
    if (ids.empty()) return 1;
    tinygltf::Value::Array idValues;
    for (int id : ids) idValues.emplace_back(id);
    tinygltf::Value::Object ext;
    ext["ids"] = tinygltf::Value(std::move(idValues));
    tinygltf::Node& node = m_model->nodes[std::size_t(fileNode)];
    node.extensions["MSFT_lod"] = tinygltf::Value(std::move(ext));
    tinygltf::Value::Object extras;
    // The coverage list holds one value for every non-null level, including level 0.
    extras["MSFT_screencoverage"] = tinygltf::Value(std::move(coverage));
    node.extras = tinygltf::Value(std::move(extras));
    return 1;
}

unsigned ModelBuilder::walk(const GxNode& node, const GxMaterial* inherited,
                            const GxMatrix4d& inheritedResidual, int depth, int parent) {
    if (depth > kMaxDepth)
        return GxErrorState::fail(kClass, "write", "cannot write a graph with a cycle", 1);
    const GxMaterial* material = materialBelow(node, inherited);
    const GxMatrix4f local = node.localMatrix();
    const GxMatrix4d localD(local);
    // The root keeps its whole local transform. Any other node is split by the baker into a
    // written transform and a residual passed down.
    const GxNodeTransformBaker::Split split =
        parent >= 0 ? m_baker.split(localD, inheritedResidual)
                    : GxNodeTransformBaker::keepAll(localD, inheritedResidual);
    if (!split.finite)
        return GxErrorState::fail(
            kClass, "write",
            "cannot write a graph with a non-finite transform (at node '" + node.name() + "')", 1);
    // The node is added before recursing, so parents always precede their children in the node
    // list.
    const int fileNode = addNode(node.name(), split.written, parent);
    if (node.isOfType(GxLOD::classTypeID()))
        return writeLod(static_cast<const GxLOD&>(node), material, split.written, split.residual,
                        fileNode, parent);

    // Shapes placed without a transform of their own make this node's mesh.
    std::vector<Primitive> primitives;
    MeshKey key;
    const GxMatrix4f residual(split.residual);
    std::copy(residual.data(), residual.data() + 16, std::get<1>(key).begin());
    std::vector<const GxNode*> others;
    auto takeShape = [&](const GxNode& shape) {
        std::get<0>(key).emplace_back(&shape, materialBelow(shape, material));
    };
    if (isShape(node)) takeShape(node);
    const int n =
        (node.flags() & GxNode::LODFlag) ? std::min(1, node.numChildren()) : node.numChildren();
    for (int i = 0; i < n; ++i) {
        const GxNode* c = node.child(i);
        if (!c) continue;
        // A shape child with an identity local transform joins this node's mesh. Any other child
        // becomes a file node of its own.
        if (isShape(*c) && c->localMatrix().isIdentity())
            takeShape(*c);
        else
            others.push_back(c);
    }
    // A mesh met before along another path is not gathered again.
    if (!m_shared.count(key))
        for (const auto& [shape, m] : std::get<0>(key)) {
            Primitive p;
            // Shapes are placed by the residual, which the file node's matrix does not hold.
            if (gatherPrimitive(static_cast<const GxShape&>(*shape), residual, m_quantize, p)) {
                p.material = m;
                primitives.push_back(std::move(p));
            }
        }
    Mesh mesh;
    if (!meshOf(primitives, node.name(), &key, mesh)) return GxErrorState::passOn();
    // With children, the dequantizing transform gets a child node of its own.
    setMesh(fileNode, mesh, split.written, !others.empty());
    // Children inherit the residual that this node did not write.
    for (const GxNode* c : others)
        if (!walk(*c, material, split.residual, depth + 1, fileNode)) return GxErrorState::passOn();
    return 1;
}

unsigned ModelBuilder::build(const GxNode& root, tinygltf::Model& model) {
    // m_model must be set before walk, because every helper writes through it.
    m_model = &model;
    model.asset.version = "2.0";
    model.asset.generator = "gxsimp";
    model.scenes.resize(1);
    model.defaultScene = 0;
    model.buffers.resize(1);
    // The root starts with no material, an identity residual and parent -1, which makes it a scene
    // root.
    if (!walk(root, nullptr, GxMatrix4d(), 0, -1)) return GxErrorState::passOn();
    // tinygltf writes a node with nothing to say (an empty, unnamed group without a
    // transform) as null, which no reader takes: such a node gets its zero move.
    for (tinygltf::Node& node : model.nodes)
        if (node.name.empty() && node.matrix.empty() && node.translation.empty() &&
            node.mesh < 0 && node.children.empty() && node.extensions.empty())
            node.translation = {0.0, 0.0, 0.0};
    // Runs after every accessor is added, because it freezes the view offsets.
    finishBuffer();
    // A model with no triangles fails here, before any file is written.
    if (m_triangles == 0)
        return GxErrorState::fail(kClass, "write", "nothing to write: the model holds no triangles",
                                  1);
    if (m_quantize) {
        // Also required, since readers without the extension cannot read integer positions.
        model.extensionsUsed.push_back("KHR_mesh_quantization");
        model.extensionsRequired.push_back("KHR_mesh_quantization");
    }
    // Only used, not required: readers that lack it still draw level 0.
    if (std::any_of(model.nodes.begin(), model.nodes.end(),
                    [](const tinygltf::Node& n) { return n.extensions.count("MSFT_lod") > 0; }))
        model.extensionsUsed.push_back("MSFT_lod");
    return 1;
}

}  // namespace

unsigned GxGltfCompactWriter::write(const GxNode& root, const std::string& path) {
    // The counts are reset first, so a failed write leaves them at zero.
    m_triangles = m_meshes = m_nodes = 0;
    const std::string ext = gxLowerExtension(path);
    if (ext != ".glb" && ext != ".gltf")
        return GxErrorState::fail(kClass, "write",
                                  "unsupported output format '" +
                                      fs::path(path).extension().string() +
                                      "' for a compact file (use .glb or .gltf)",
                                  1);
    const fs::path target(path);
    // A bare file name is written in the current folder.
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::error_code ec;
    if (!fs::is_directory(dir, ec))
        return GxErrorState::fail(
            kClass, "write",
            "cannot write '" + path + "': folder '" + dir.string() + "' does not exist", 1);
    // Only allocation failures are caught here, and they are reported with code 20.
    try {
        tinygltf::Model model;
        ModelBuilder builder(m_quantize, m_coverage);
        if (!builder.build(root, model)) return GxErrorState::passOn("GxGltfCompactWriter::write");
        // The staged file sits in the target's folder, so the rename below stays within one file
        // system.
        const fs::path staged = dir / (".gxsimp-" + target.filename().string() + ".part");
        tinygltf::TinyGLTF gltf;
        // The buffers are embedded, the output is not pretty-printed, and it is binary only for
        // .glb.
        const bool ok =
            gltf.WriteGltfSceneToFile(&model, staged.string(), false, true, false, ext == ".glb");
        if (!ok) {
            // The error code from remove is ignored; the write failure is what gets reported.
            fs::remove(staged, ec);
            return GxErrorState::fail(kClass, "write", "cannot write '" + path + "'", 1);
        }
        // The rename replaces an existing target only after a complete write.
        fs::rename(staged, target, ec);
        if (ec) {
            fs::remove(staged, ec);
            return GxErrorState::fail(kClass, "write",
                                      "cannot write '" + path + "': " + ec.message(), 1);
        }
        // The counts are taken only from a write that succeeded.
        m_triangles = builder.triangles();
        m_meshes = static_cast<int>(model.meshes.size());
        m_nodes = static_cast<int>(model.nodes.size());
        return 1;
    } catch (const std::bad_alloc&) {
        return GxErrorState::fail(kClass, "write", "Allocation failed: glTF model", 20);
    }
}
