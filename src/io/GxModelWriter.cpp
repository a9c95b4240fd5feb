#include "io/GxModelWriter.h"

#include <assimp/material.h>
#include <assimp/scene.h>
#include <stdlib.h>
#include <assimp/Exporter.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "io/GxGltfSanitizer.h"
#include "io/GxIoText.h"
#include "io/GxNodeTransformBaker.h"
#include "io/GxPlyWriter.h"
#include "io/GxPngFile.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxMaterial.h"
#include "toolkit/GxShape.h"
#include "toolkit/GxTexture.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kClass = "GxModelWriter";

const char* exporterId(GxModelWriter::Format f) {
    switch (f) {
        case GxModelWriter::Gltf:
            return "gltf2";
        case GxModelWriter::Glb:
            return "glb2";
        case GxModelWriter::Obj:
            return "obj";
        case GxModelWriter::Stl:
            return "stlb";
        default:
            return nullptr;
    }
}

// How the graph is laid out in the file.
enum class Layout {
    Hierarchy,  // a file node per graph node, meshes shared (glTF)
    PerPlacement,  // a mesh per placed shape, in world space (OBJ)
    OneMesh,  // everything in one world-space mesh (PLY, STL: the exporters expect
    // every mesh to carry the same vertex attributes)
};

Layout layoutOf(GxModelWriter::Format f) {
    if (f == GxModelWriter::Gltf || f == GxModelWriter::Glb) return Layout::Hierarchy;
    return f == GxModelWriter::Obj ? Layout::PerPlacement : Layout::OneMesh;
}

// What assimp's glTF exporter does to a node transform before it writes its TRS values:
// a transform within 0.01 of the identity (per element) is left out, and a translation of
// (1, 1, 1) is not written.
GxNodeTransformBaker::Exporter gltfExporterRules() {
    GxNodeTransformBaker::Exporter rules;
    rules.identityEpsilon = 10e-3;
    rules.droppedTranslation = 1.0;
    rules.droppedTranslationEpsilon = 1e-6;
    return rules;
}

aiMatrix4x4 columnVectorMatrix(const GxMatrix4f& m) {
    aiMatrix4x4 a;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) a[r][c] = m(c, r);
    return a;
}

// The material that applies below `node`: its own (the last one it carries) or the
// inherited one.
const GxMaterial* materialBelow(const GxNode& node, const GxMaterial* inherited) {
    for (int i = node.numAttributes() - 1; i >= 0; --i)
        if (!node.attributeQualifier(i) && node.attribute(i)->isOfType(GxMaterial::classTypeID()))
            return static_cast<const GxMaterial*>(node.attribute(i));
    return inherited;
}

// The texture that applies below `node`: its own (the last one it carries) or the
// inherited one.
const GxTexture* textureBelow(const GxNode& node, const GxTexture* inherited) {
    for (int i = node.numAttributes() - 1; i >= 0; --i)
        if (!node.attributeQualifier(i) && node.attribute(i)->isOfType(GxTexture::classTypeID()))
            return static_cast<const GxTexture*>(node.attribute(i));
    return inherited;
}

// A texture as an embedded PNG (rows turned to run top down, as image files do); null
// when it has no pixels or cannot be encoded.
aiTexture* embedTexture(const GxTexture& texture, unsigned index) {
    if (!texture.pixels()) return nullptr;
    const int w = texture.width(), h = texture.height();
    std::vector<std::uint8_t> topDown(std::size_t(w) * h * 4);
    const std::size_t stride = std::size_t(w) * 4;
    for (int y = 0; y < h; ++y)
        std::memcpy(&topDown[std::size_t(y) * stride],
                    texture.pixels() + std::size_t(h - 1 - y) * stride, stride);
    std::vector<std::uint8_t> png;
    if (!GxPngFile::encode(w, h, topDown.data(), png)) return nullptr;
    auto out = std::make_unique<aiTexture>();
    out->mWidth = static_cast<unsigned>(png.size());
    out->mHeight = 0;  // compressed: mWidth bytes of a file in the hinted format
    std::strcpy(out->achFormatHint, "png");
    out->mFilename = aiString("texture_" + std::to_string(index) + ".png");
    out->pcData = new aiTexel[(png.size() + sizeof(aiTexel) - 1) / sizeof(aiTexel)];
    std::memcpy(out->pcData, png.data(), png.size());
    return out.release();
}

// The children a walk visits: a LOD node's finest level only.
int visitedChildren(const GxNode& node) {
    const int n = node.numChildren();
    return (node.flags() & GxNode::LODFlag) ? std::min(n, 1) : n;
}

// One mesh's worth of triangles gathered from a shape, before it becomes an aiMesh.
struct MeshData {
    std::vector<aiVector3D> positions, normals, texCoords;
    std::vector<aiColor4D> colours;
    std::vector<unsigned> corners;  // three per triangle
    bool hasNormals = false, hasColours = false, hasTexCoords = false;
};

bool samePosition(const GxVec3f& a, const GxVec3f& b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

template <class V>
V finiteOrZero(const V& v, int n) {
    for (int k = 0; k < n; ++k)
        if (!std::isfinite(v[k])) return V();
    return v;
}

// Reads the shape's triangles (strip turns and triangles with a non-finite corner left
// out); vertices are shared by the shape's own vertex index; a non-finite normal, colour or
// texture coordinate is written as zero. Returns false when the shape has no triangle
// iterator.
bool gatherTriangles(const GxShape& shape, MeshData& data) {
    std::unique_ptr<GxTriIter> it(shape.triIter());
    if (!it) return false;
    unsigned nb = 0, tb = 0, cb = 0;
    it->bindings(nb, tb, cb);
    data.hasNormals = nb != 0;
    data.hasTexCoords = tb != 0;
    data.hasColours = cb != 0;
    std::unordered_map<int, unsigned> outIndex;
    GxTriCorners tri;
    it->reset();
    while (it->next(tri)) {
        const GxVec3f* p = tri.vertex;
        if (samePosition(p[0], p[1]) || samePosition(p[1], p[2]) || samePosition(p[0], p[2]))
            continue;
        if (!p[0].isFinite() || !p[1].isFinite() || !p[2].isFinite()) continue;
        for (int c = 0; c < 3; ++c) {
            const int key = tri.vertexIndex[c];
            auto found = key >= 0 ? outIndex.find(key) : outIndex.end();
            if (found != outIndex.end()) {
                data.corners.push_back(found->second);
                continue;
            }
            const auto index = static_cast<unsigned>(data.positions.size());
            if (key >= 0) outIndex.emplace(key, index);
            data.positions.emplace_back(p[c][0], p[c][1], p[c][2]);
            const GxVec3f n = finiteOrZero(tri.normal[c], 3);
            const GxVec3f col = finiteOrZero(tri.color[c], 3);
            const GxVec2f uv = finiteOrZero(tri.texCoord[c], 2);
            if (data.hasNormals) data.normals.emplace_back(n[0], n[1], n[2]);
            if (data.hasColours) data.colours.emplace_back(col[0], col[1], col[2], 1.0f);
            if (data.hasTexCoords) data.texCoords.emplace_back(uv[0], uv[1], 0.0f);
            data.corners.push_back(index);
        }
    }
    return true;
}

// Moves the mesh into world coordinates; a mirror also reverses the winding.
void placeInWorld(MeshData& data, const GxMatrix4f& world) {
    for (aiVector3D& p : data.positions) {
        const GxVec3f q = world.transformPoint(GxVec3f(p.x, p.y, p.z));
        p = aiVector3D(q[0], q[1], q[2]);
    }
    GxMatrix4f inverse;
    if (world.invert(inverse)) {
        const GxMatrix4f normalMatrix = inverse.transposed();
        for (aiVector3D& n : data.normals) {
            GxVec3f m = normalMatrix.transformVector(GxVec3f(n.x, n.y, n.z));
            if (m.length() > 0.0f) m.normalize();
            n = aiVector3D(m[0], m[1], m[2]);
        }
    }
    if (world.determinant() < 0.0f)
        for (std::size_t t = 0; t + 2 < data.corners.size(); t += 3)
            std::swap(data.corners[t + 1], data.corners[t + 2]);
}

// Appends `child` to `parent`'s children at once, so that the parent owns it whatever
// happens next.
void attachChild(aiNode* parent, aiNode* child) {
    child->mParent = parent;
    aiNode** grown = new aiNode*[parent->mNumChildren + 1];
    std::copy(parent->mChildren, parent->mChildren + parent->mNumChildren, grown);
    grown[parent->mNumChildren] = child;
    delete[] parent->mChildren;
    parent->mChildren = grown;
    ++parent->mNumChildren;
}

void appendMesh(aiNode* node, unsigned mesh) {
    unsigned* grown = new unsigned[node->mNumMeshes + 1];
    std::copy(node->mMeshes, node->mMeshes + node->mNumMeshes, grown);
    grown[node->mNumMeshes] = mesh;
    delete[] node->mMeshes;
    node->mMeshes = grown;
    ++node->mNumMeshes;
}

template <class T>
T* copyArray(const std::vector<T>& v) {
    T* a = new T[v.size()];
    std::copy(v.begin(), v.end(), a);
    return a;
}

aiMesh* makeMesh(const MeshData& data, const std::string& name, unsigned material) {
    auto mesh = std::make_unique<aiMesh>();
    mesh->mName = aiString(name);
    mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    mesh->mMaterialIndex = material;
    mesh->mNumVertices = static_cast<unsigned>(data.positions.size());
    mesh->mVertices = copyArray(data.positions);
    if (data.hasNormals) mesh->mNormals = copyArray(data.normals);
    if (data.hasColours) mesh->mColors[0] = copyArray(data.colours);
    if (data.hasTexCoords) {
        mesh->mTextureCoords[0] = copyArray(data.texCoords);
        mesh->mNumUVComponents[0] = 2;
    }
    const std::size_t numFaces = data.corners.size() / 3;
    mesh->mFaces = new aiFace[numFaces];
    mesh->mNumFaces = static_cast<unsigned>(numFaces);
    for (std::size_t f = 0; f < numFaces; ++f) {
        aiFace& face = mesh->mFaces[f];
        face.mNumIndices = 3;
        face.mIndices =
            new unsigned[3]{data.corners[3 * f], data.corners[3 * f + 1], data.corners[3 * f + 2]};
    }
    return mesh.release();
}

// glTF holds unit normals and colours within 0..1 (see GxGltfSanitizer).
void conformToGltf(MeshData& data) {
    if (data.hasNormals &&
        !GxGltfSanitizer::repairNormals(data.positions, data.corners, data.normals)) {
        data.hasNormals = false;
        data.normals.clear();
    }
    if (data.hasColours) GxGltfSanitizer::clampColours(data.colours);
}

GxVec4f unitRange(const GxVec4f& c) {
    return GxVec4f(GxGltfSanitizer::unitRange(c[0]), GxGltfSanitizer::unitRange(c[1]),
                   GxGltfSanitizer::unitRange(c[2]), GxGltfSanitizer::unitRange(c[3]));
}

// `forGltf`: colours and shininess clamped to what the glTF exporter can write validly;
// otherwise the diffuse alpha also goes into the opacity property, which the OBJ exporter
// writes as "d" (the glTF exporter would multiply it into the alpha once more).
aiMaterial* makeMaterial(const GxMaterial& m, unsigned index, bool forGltf, int textureIndex) {
    const bool separateOpacity = !forGltf;
    auto out = std::make_unique<aiMaterial>();
    const aiString name("material_" + std::to_string(index));
    out->AddProperty(&name, AI_MATKEY_NAME);
    auto colour = [&out](const GxVec4f& c, const char* key, unsigned type, unsigned idx) {
        const aiColor4D a(c[0], c[1], c[2], c[3]);
        out->AddProperty(&a, 1, key, type, idx);
    };
    auto ranged = [forGltf](const GxVec4f& c) { return forGltf ? unitRange(c) : c; };
    colour(ranged(m.diffuse()), AI_MATKEY_COLOR_DIFFUSE);
    colour(ranged(m.ambient()), AI_MATKEY_COLOR_AMBIENT);
    colour(ranged(m.specular()), AI_MATKEY_COLOR_SPECULAR);
    colour(ranged(m.emissive()), AI_MATKEY_COLOR_EMISSIVE);
    const float shininess = forGltf ? GxGltfSanitizer::shininess(m.shininess()) : m.shininess();
    const float opacity = m.diffuse()[3];
    out->AddProperty(&shininess, 1, AI_MATKEY_SHININESS);
    if (separateOpacity) out->AddProperty(&opacity, 1, AI_MATKEY_OPACITY);
    // A texture shows its own colours, unlit (as the toolkit's renderer draws it), under a
    // white base colour.
    const int shading = textureIndex >= 0 ? aiShadingMode_Unlit : aiShadingMode_Phong;
    out->AddProperty(&shading, 1, AI_MATKEY_SHADING_MODEL);
    if (textureIndex >= 0) {
        const aiString path("*" + std::to_string(textureIndex));
        out->AddProperty(&path, AI_MATKEY_TEXTURE(aiTextureType_DIFFUSE, 0));
        out->AddProperty(&path, AI_MATKEY_TEXTURE(aiTextureType_BASE_COLOR, 0));
        colour(GxVec4f(1.0f, 1.0f, 1.0f, 1.0f), AI_MATKEY_COLOR_DIFFUSE);
        colour(GxVec4f(1.0f, 1.0f, 1.0f, 1.0f), AI_MATKEY_BASE_COLOR);
        // The glTF exporter reads the unlit flag and the shading model as raw bytes.
        const bool unlit = true;
        out->AddBinaryProperty(&unlit, sizeof unlit, "$mat.gltf.unlit", 0, 0, aiPTI_Buffer);
        const aiShadingMode mode = aiShadingMode_Unlit;
        out->AddBinaryProperty(&mode, sizeof mode, AI_MATKEY_SHADING_MODEL, aiPTI_Buffer);
    }
    return out.release();
}

// Builds the exporter's scene from the graph; one use per write.
class SceneBuilder {
public:
    explicit SceneBuilder(Layout layout)
        : m_hierarchy(layout == Layout::Hierarchy), m_oneMesh(layout == Layout::OneMesh) {}
    ~SceneBuilder() {
        for (aiMesh* m : m_meshes) delete m;
        for (aiMaterial* m : m_materials) delete m;
        for (aiTexture* t : m_textures) delete t;
    }

    // Fills `scene`; fails on a cycle or when nothing is left to write.
    unsigned build(const GxNode& root, aiScene& scene);
    int triangles() const { return m_triangles; }
    int meshes() const { return m_meshCount; }

private:
    // `inherited` (hierarchy only): the part of the ancestors' transforms their file nodes
    // could not hold, still to be applied to everything below.
    unsigned walk(const GxNode& node, const GxMaterial* material, const GxMatrix4f& world,
                  const GxMatrix4d& inherited, const std::string& name, aiNode* parent);
    // Index of the mesh for `shape` with `material` (hierarchy: shared by the placements
    // whose residual transform `baked` is the same), or -1 if the shape has no triangles.
    // `world` places the mesh in the other layouts; in the hierarchy, `baked` is applied to
    // its vertices.
    int meshFor(const GxShape& shape, const GxMaterial* material, const GxMatrix4f& world,
                const GxMatrix4d& baked, const std::string& name);
    unsigned materialIndex(const GxMaterial* material);
    // Index of the embedded texture for `texture` (-1: none, or it cannot be embedded).
    int textureIndex(const GxTexture* texture);

    // Joins the parts gathered for a one-mesh layout into the only mesh.
    void joinParts();

    bool m_hierarchy;
    bool m_oneMesh;
    std::vector<std::pair<MeshData, GxVec4f>> m_parts;  // with the diffuse colour of each
    std::vector<aiMesh*> m_meshes;
    std::vector<aiMaterial*> m_materials;
    std::map<std::pair<const GxMaterial*, const GxTexture*>, unsigned> m_materialIndex;
    std::vector<aiTexture*> m_textures;
    std::map<const GxTexture*, int> m_textureIndex;
    const GxTexture* m_texture = nullptr;  // the texture on the path being walked
    using MeshKey =
        std::tuple<const GxShape*, const GxMaterial*, const GxTexture*, std::array<float, 16>>;
    std::map<MeshKey, int> m_sharedMeshes;
    GxNodeTransformBaker m_baker{GxNodeTransformBaker::kDefaultTolerance, gltfExporterRules()};
    std::set<const GxNode*> m_onPath;
    aiScene* m_scene = nullptr;
    int m_triangles = 0;
    int m_meshCount = 0;
};

int SceneBuilder::textureIndex(const GxTexture* texture) {
    if (!texture || !m_hierarchy) return -1;  // only glTF embeds textures
    auto found = m_textureIndex.find(texture);
    if (found != m_textureIndex.end()) return found->second;
    const int index = static_cast<int>(m_textures.size());
    aiTexture* embedded = embedTexture(*texture, unsigned(index));
    if (embedded) m_textures.push_back(embedded);
    m_textureIndex.emplace(texture, embedded ? index : -1);
    return embedded ? index : -1;
}

unsigned SceneBuilder::materialIndex(const GxMaterial* material) {
    const std::pair<const GxMaterial*, const GxTexture*> key(material, m_texture);
    auto found = m_materialIndex.find(key);
    if (found != m_materialIndex.end()) return found->second;
    const auto index = static_cast<unsigned>(m_materials.size());
    static const GxMaterial plain;
    m_materials.push_back(
        makeMaterial(material ? *material : plain, index, m_hierarchy, textureIndex(m_texture)));
    m_materialIndex.emplace(key, index);
    return index;
}

int SceneBuilder::meshFor(const GxShape& shape, const GxMaterial* material, const GxMatrix4f& world,
                          const GxMatrix4d& baked, const std::string& name) {
    const GxMatrix4f bakedf(baked);
    MeshKey key(&shape, material, m_texture, {});
    std::copy(bakedf.data(), bakedf.data() + 16, std::get<3>(key).begin());
    if (m_hierarchy) {
        auto found = m_sharedMeshes.find(key);
        if (found != m_sharedMeshes.end()) return found->second;
    }
    MeshData data;
    int index = -1;
    if (gatherTriangles(shape, data) && !data.corners.empty()) {
        if (!m_hierarchy)
            placeInWorld(data, world);
        else if (!bakedf.isIdentity())
            placeInWorld(data, bakedf);
        if (m_hierarchy) conformToGltf(data);
        m_triangles += static_cast<int>(data.corners.size() / 3);
        if (m_oneMesh) {
            static const GxMaterial plain;
            m_parts.emplace_back(std::move(data), (material ? *material : plain).diffuse());
            return -1;
        }
        index = static_cast<int>(m_meshes.size());
        m_meshes.push_back(makeMesh(data, name, materialIndex(material)));
    }
    if (m_hierarchy) m_sharedMeshes.emplace(key, index);
    return index;
}

unsigned SceneBuilder::walk(const GxNode& node, const GxMaterial* inherited,
                            const GxMatrix4f& parentWorld, const GxMatrix4d& inheritedTransform,
                            const std::string& parentName, aiNode* parent) {
    if (!m_onPath.insert(&node).second)
        return GxErrorState::fail(
            kClass, "write", "cannot write a graph with a cycle (at node '" + node.name() + "')",
            1);
    const GxMaterial* material = materialBelow(node, inherited);
    const GxTexture* const textureAbove = m_texture;
    m_texture = textureBelow(node, m_texture);
    const GxMatrix4f local = node.localMatrix();
    if (!local.isFinite())
        return GxErrorState::fail(
            kClass, "write",
            "cannot write a graph with a non-finite transform (at node '" + node.name() + "')", 1);
    const GxMatrix4f world = local * parentWorld;
    const std::string name = node.name().empty() ? parentName : node.name();

    const bool isShape = (node.flags() & GxNode::ShapeFlag) != 0;
    aiNode* here = parent;
    GxMatrix4d residual = inheritedTransform;
    // A shape placed without a transform of its own joins its parent's node, the way the
    // files themselves hang meshes on nodes (so a read and a write keep the same tree).
    if (m_hierarchy && (!isShape || !parent || !local.isIdentity())) {
        // File nodes hold translation, rotation and scale only; the rest of a transform
        // (a shear, a collapsed axis) moves down into the meshes below. The root's
        // transform moves down whole: the exporter would write it as a bare matrix.
        const GxMatrix4d localD(local);
        const GxNodeTransformBaker::Split split =
            parent ? m_baker.split(localD, inheritedTransform)
                   : GxNodeTransformBaker::keepAll(localD, inheritedTransform);
        if (!split.finite)
            return GxErrorState::fail(
                kClass, "write",
                "cannot write a graph whose transforms overflow (at node '" + node.name() + "')",
                1);
        residual = split.residual;
        here = new aiNode(node.name());
        here->mTransformation = columnVectorMatrix(GxMatrix4f(split.written));
        if (parent)
            attachChild(parent, here);
        else
            m_scene->mRootNode = here;
    }
    if (isShape) {
        const int mesh =
            meshFor(static_cast<const GxShape&>(node), material, world, residual, name);
        if (mesh >= 0) {
            aiNode* holder = here;
            if (!m_hierarchy) {  // one named node per placed mesh
                holder = new aiNode(name);
                attachChild(parent, holder);
            }
            appendMesh(holder, static_cast<unsigned>(mesh));
        }
    }
    for (int i = 0; i < visitedChildren(node); ++i)
        if (const GxNode* c = node.child(i))
            if (!walk(*c, material, world, residual, name, here)) return GxErrorState::passOn();
    m_onPath.erase(&node);
    m_texture = textureAbove;
    return 1;
}

template <class T>
void appendOrPad(std::vector<T>& all, bool wanted, bool has, const std::vector<T>& part,
                 std::size_t total, const T& pad) {
    if (!wanted) return;
    if (has) all.insert(all.end(), part.begin(), part.end());
    all.resize(total, pad);
}

void SceneBuilder::joinParts() {
    MeshData all;
    for (const auto& part : m_parts) {
        all.hasNormals |= part.first.hasNormals;
        all.hasColours |= part.first.hasColours;
        all.hasTexCoords |= part.first.hasTexCoords;
    }
    // Attributes a part lacks: zero normals and texture coordinates, and its material's
    // colour, which is how it looked.
    for (const auto& [part, diffuse] : m_parts) {
        const auto offset = static_cast<unsigned>(all.positions.size());
        all.positions.insert(all.positions.end(), part.positions.begin(), part.positions.end());
        const std::size_t total = all.positions.size();
        const aiColor4D colour(diffuse[0], diffuse[1], diffuse[2], diffuse[3]);
        appendOrPad(all.normals, all.hasNormals, part.hasNormals, part.normals, total,
                    aiVector3D(0, 0, 0));
        appendOrPad(all.texCoords, all.hasTexCoords, part.hasTexCoords, part.texCoords, total,
                    aiVector3D(0, 0, 0));
        appendOrPad(all.colours, all.hasColours, part.hasColours, part.colours, total, colour);
        for (unsigned k : part.corners) all.corners.push_back(k + offset);
    }
    m_parts.clear();
    m_meshes.push_back(makeMesh(all, "model", materialIndex(nullptr)));
}

unsigned SceneBuilder::build(const GxNode& root, aiScene& scene) {
    // With the hierarchy, the graph's root becomes the file's root; without it, the file's
    // root holds one node per placed mesh.
    m_scene = &scene;
    aiNode* top = nullptr;
    if (!m_hierarchy)
        scene.mRootNode = top = new aiNode(root.name().empty() ? "model" : root.name());
    m_parts.clear();
    if (!walk(root, nullptr, GxMatrix4f(), GxMatrix4d(), root.name(), top))
        return GxErrorState::passOn();
    if (m_oneMesh && !m_parts.empty()) {
        joinParts();
        appendMesh(top, 0);
    }
    if (m_meshes.empty())
        return GxErrorState::fail(kClass, "write", "nothing to write: the model holds no triangles",
                                  1);
    m_meshCount = static_cast<int>(m_meshes.size());
    scene.mMeshes = copyArray(m_meshes);
    scene.mNumMeshes = static_cast<unsigned>(m_meshes.size());
    m_meshes.clear();
    scene.mMaterials = copyArray(m_materials);
    scene.mNumMaterials = static_cast<unsigned>(m_materials.size());
    m_materials.clear();
    if (!m_textures.empty()) {
        scene.mTextures = copyArray(m_textures);
        scene.mNumTextures = static_cast<unsigned>(m_textures.size());
        m_textures.clear();
    }
    return 1;
}

// A folder made beside the target for the files being written; removed with whatever it
// still holds when it goes out of scope.
class StagingFolder {
public:
    unsigned create(const fs::path& dir, const std::string& target) {
        std::string pattern = (dir / ".gxsimp-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return GxErrorState::fail(kClass, "write",
                                      "cannot write '" + target + "': " + std::strerror(errno), 1);
        m_path = pattern;
        return 1;
    }
    ~StagingFolder() {
        if (m_path.empty()) return;
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// Moves the staged files into `dir`, the main one last, so that it never appears without
// its companions.
unsigned moveIntoPlace(const fs::path& staging, const fs::path& dir, const fs::path& mainName,
                       const std::string& target) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(staging, ec))
        files.push_back(entry.path().filename());
    if (ec)
        return GxErrorState::fail(kClass, "write", "cannot write '" + target + "': " + ec.message(),
                                  1);
    std::stable_partition(files.begin(), files.end(),
                          [&](const fs::path& f) { return f != mainName; });
    for (const fs::path& f : files) {
        fs::rename(staging / f, dir / f, ec);
        if (ec)
            return GxErrorState::fail(
                kClass, "write", "cannot write '" + (dir / f).string() + "': " + ec.message(), 1);
    }
    return 1;
}

// Writes the one mesh of a PLY layout with our own writer (binary little-endian).
unsigned writePly(const aiMesh& mesh, const std::string& staged, const std::string& target) {
    GxPlyMesh ply;
    const std::size_t n = mesh.mNumVertices;
    ply.positions.reserve(3 * n);
    for (std::size_t v = 0; v < n; ++v) {
        const aiVector3D& p = mesh.mVertices[v];
        ply.positions.insert(ply.positions.end(), {p.x, p.y, p.z});
        if (mesh.HasNormals())
            ply.normals.insert(ply.normals.end(),
                               {mesh.mNormals[v].x, mesh.mNormals[v].y, mesh.mNormals[v].z});
        if (mesh.HasVertexColors(0)) {
            const aiColor4D& c = mesh.mColors[0][v];
            ply.colours.insert(ply.colours.end(), {c.r, c.g, c.b, c.a});
        }
        if (mesh.HasTextureCoords(0))
            ply.texCoords.insert(ply.texCoords.end(),
                                 {mesh.mTextureCoords[0][v].x, mesh.mTextureCoords[0][v].y});
    }
    ply.triangles.reserve(3 * std::size_t(mesh.mNumFaces));
    for (unsigned f = 0; f < mesh.mNumFaces; ++f)
        ply.triangles.insert(ply.triangles.end(), mesh.mFaces[f].mIndices,
                             mesh.mFaces[f].mIndices + 3);
    if (GxPlyWriter::write(ply, staged)) return 1;
    // The writer names the staging file; the user knows the target.
    const std::string why = GxErrorState::last().message;
    const std::size_t reason = why.find("': ");
    return GxErrorState::fail(kClass, "write",
                              "cannot write '" + target + "': " +
                                  (reason == std::string::npos ? why : why.substr(reason + 3)),
                              1);
}

fs::path folderOf(const fs::path& target) {
    return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

}  // namespace

GxModelWriter::Format GxModelWriter::formatOf(const std::string& path) {
    const std::string ext = gxLowerExtension(path);
    if (ext == ".gltf") return Gltf;
    if (ext == ".glb") return Glb;
    if (ext == ".obj") return Obj;
    if (ext == ".ply") return Ply;
    if (ext == ".stl") return Stl;
    return Unknown;
}

unsigned GxModelWriter::checkTarget(const std::string& path) {
    const fs::path target(path);
    std::error_code ec;
    if (fs::is_directory(target, ec))
        return GxErrorState::fail(kClass, "write", "cannot write '" + path + "': it is a directory",
                                  1);
    if (formatOf(path) == Unknown) {
        const std::string ext = fs::path(path).extension().string();
        return GxErrorState::fail(
            kClass, "write",
            (ext.empty() ? "unsupported output format: '" + path + "' has no extension"
                         : "unsupported output format '" + ext + "'") +
                " (use .gltf, .glb, .obj, .ply or .stl)",
            1);
    }
    if (!fs::is_directory(folderOf(target), ec))
        return GxErrorState::fail(kClass, "write",
                                  "cannot write '" + path + "': folder '" +
                                      folderOf(target).string() + "' does not exist",
                                  1);
    return 1;
}

unsigned GxModelWriter::write(const GxNode& root, const std::string& path) {
    m_triangles = 0;
    m_meshes = 0;
    if (!checkTarget(path)) return GxErrorState::passOn();
    const Format format = formatOf(path);
    const fs::path target(path);
    const fs::path dir = folderOf(target);
    try {
        aiScene scene;
        SceneBuilder builder(layoutOf(format));
        if (!builder.build(root, scene)) return GxErrorState::passOn("GxModelWriter::write");
        StagingFolder staging;
        if (!staging.create(dir, path)) return GxErrorState::passOn();
        Assimp::Exporter exporter;
        // Node transforms as translation, rotation and scale: the builder made every one
        // of them decomposable.
        Assimp::ExportProperties properties;
        properties.SetPropertyBool("GLTF2_NODE_IN_TRS", true);
        const fs::path staged = staging.path() / target.filename();
        if (format == Ply) {
            if (!writePly(*scene.mMeshes[0], staged.string(), path)) return GxErrorState::passOn();
        } else if (exporter.Export(&scene, exporterId(format), staged.string(), 0, &properties) !=
                   aiReturn_SUCCESS)
            return GxErrorState::fail(
                kClass, "write",
                "cannot write '" + path + "': " + gxOneLine(exporter.GetErrorString()), 1);
        if (!moveIntoPlace(staging.path(), dir, target.filename(), path))
            return GxErrorState::passOn();
        m_triangles = builder.triangles();
        m_meshes = builder.meshes();
        return 1;
    } catch (const std::bad_alloc&) {
        return GxErrorState::fail(kClass, "write", "Allocation failed: exporter scene", 20);
    }
}
