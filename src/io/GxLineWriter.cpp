/*
 * Writes the line, point and triangle shapes of a scene graph to a .glb or .obj file. Collector
 * walks the graph depth-first from the root, composing matrices, inheriting the nearest material
 * and label, and turns each shape node into a Piece: world-space positions with indices local to
 * that piece. writeObj prints the pieces as OBJ text; buildScene turns them into an aiScene, which
 * Assimp exports as binary glTF. Either way the output goes to a staging file beside the target
 * and is renamed onto the path only after a successful write. The segment, point and triangle
 * counts are filled in only on success.
 */
#include "io/GxLineWriter.h"

#include <assimp/material.h>
#include <assimp/scene.h>
#include <stdlib.h>
#include <unistd.h>
#include <assimp/Exporter.hpp>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <set>
#include <vector>

#include "io/GxIoText.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxLOD.h"
#include "toolkit/GxMaterial.h"
#include "toolkit/GxPointSet.h"
#include "toolkit/GxPolylineSet.h"
#include "toolkit/GxShape.h"

namespace fs = std::filesystem;

namespace {
const char* const kClass = "GxLineWriter";

// Kind selects the indices per primitive (2, 1 or 3), the OBJ line tag and the Assimp primitive
// type.
enum class Kind { Lines, Points, Triangles };

// One shape's geometry in world coordinates.
struct Piece {
    // This name becomes the OBJ object name and the mesh name. An empty label becomes "shape".
    std::string name;
    Kind kind;
    // This is the material's diffuse colour, or a 0.8 grey with alpha 1 when no material applies.
    GxVec4f colour;
    // Indices start at 0 in each piece; writeObj adds a running base so they index the whole file.
    std::vector<GxVec3f> positions;
    std::vector<unsigned> indices;  // 2 per segment, 1 per point, 3 per triangle
};

std::string extensionOf(const std::string& path) {
    std::string ext = fs::path(path).extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Takes the first attribute with no qualifier that is a GxMaterial. Without one, the node keeps
// the material found on its ancestors.
const GxMaterial* materialOf(const GxNode& node, const GxMaterial* inherited) {
    for (int i = 0; i < node.numAttributes(); ++i)
        if (!node.attributeQualifier(i) && node.attribute(i)->isOfType(GxMaterial::classTypeID()))
            return static_cast<const GxMaterial*>(node.attribute(i));
    return inherited;
}

// vertexList holds the primitives back to back, and `start` moves past each one. A polyline of n
// vertices gives n-1 segments: with n = 4 starting at f, the indices are f,f+1, f+1,f+2, f+2,f+3.
// A one-vertex polyline adds its position but no segment.
void gatherVertexShape(const GxVertexShape& s, const GxMatrix4f& world, Piece& piece) {
    int start = 0;
    for (int k = 0; k < s.numPrimitives(); ++k) {
        const int n = s.primitiveLength(k);
        const auto first = static_cast<unsigned>(piece.positions.size());
        for (int i = 0; i < n; ++i)
            piece.positions.push_back(world.transformPoint(s.vertexList()[start + i]));
        if (piece.kind == Kind::Lines) {
            for (int i = 0; i + 1 < n; ++i) {
                piece.indices.push_back(first + i);
                piece.indices.push_back(first + i + 1);
            }
        } else {
            for (int i = 0; i < n; ++i) piece.indices.push_back(first + i);
        }
        start += n;
    }
}

// Each triangle gets three new positions that no other triangle shares, so a piece has three
// positions per triangle. A null iterator leaves the piece empty, and collect then drops it.
void gatherTriangles(const GxShape& s, const GxMatrix4f& world, Piece& piece) {
    std::unique_ptr<GxTriIter> it(s.triIter());
    if (!it) return;
    GxTriCorners tri;
    it->reset();
    while (it->next(tri)) {
        // A triangle with two equal corners is skipped.
        if (tri.vertex[0] == tri.vertex[1] || tri.vertex[1] == tri.vertex[2] ||
            tri.vertex[0] == tri.vertex[2])
            continue;  // strip turns
        for (int c = 0; c < 3; ++c) {
            piece.indices.push_back(static_cast<unsigned>(piece.positions.size()));
            piece.positions.push_back(world.transformPoint(tri.vertex[c]));
        }
    }
}

class Collector {
public:
    std::vector<Piece> pieces;

    unsigned walk(const GxNode& node, const GxMaterial* inherited, const GxMatrix4f& parentWorld,
                  const std::string& parentName) {
        // m_onPath holds the nodes from the root down to this one. Meeting one of them again means
        // a cycle. Each node is erased on return, so a node shared by two branches is still walked
        // once per branch.
        if (!m_onPath.insert(&node).second)
            return GxErrorState::fail(kClass, "write", "cannot write a graph with a cycle", 1);
        const GxMaterial* material = materialOf(node, inherited);
        // Composing with the parent's world matrix puts every shape's points in root coordinates.
        const GxMatrix4f world = node.localMatrix() * parentWorld;
        // The label is chosen in order: the gxPropName property, then the node's name, then the
        // parent's label. An unnamed shape therefore takes its nearest labelled ancestor's label.
        GxString label;
        if (!node.stringProp(gxPropName, label) || label.empty())
            label = node.name().empty() ? parentName : node.name();
        if (node.flags() & GxNode::ShapeFlag) collect(node, material, world, label);
        // An LOD node contributes only its first child; every other node contributes all of its
        // children.
        const int children =
            (node.flags() & GxNode::LODFlag) && node.numChildren() > 0 ? 1 : node.numChildren();
        for (int i = 0; i < children; ++i)
            if (const GxNode* c = node.child(i))
                if (!walk(*c, material, world, label)) return GxErrorState::passOn();
        m_onPath.erase(&node);
        return 1;
    }

private:
    // A polyline set gives segments and a point set gives points; every other shape is split into
    // triangles by its triangle iterator. Pieces with no indices are dropped, so no mesh ends up
    // without faces.
    void collect(const GxNode& node, const GxMaterial* material, const GxMatrix4f& world,
                 const std::string& label) {
        Piece piece;
        piece.name = label.empty() ? "shape" : label;
        piece.colour = material ? material->diffuse() : GxVec4f(0.8f, 0.8f, 0.8f, 1.0f);
        if (node.isOfType(GxPolylineSet::classTypeID())) {
            piece.kind = Kind::Lines;
            gatherVertexShape(static_cast<const GxVertexShape&>(node), world, piece);
        } else if (node.isOfType(GxPointSet::classTypeID())) {
            piece.kind = Kind::Points;
            gatherVertexShape(static_cast<const GxVertexShape&>(node), world, piece);
        } else {
            piece.kind = Kind::Triangles;
            gatherTriangles(static_cast<const GxShape&>(node), world, piece);
        }
        if (!piece.indices.empty()) pieces.push_back(std::move(piece));
    }

    std::set<const GxNode*> m_onPath;
};

// The array is allocated with new[] because the aiScene takes ownership of what buildScene
// allocates and frees it when destroyed.
template <class T>
T* copyArray(const std::vector<T>& v) {
    T* a = new T[v.size()];
    std::copy(v.begin(), v.end(), a);
    return a;
}

// There is one mesh and one material per piece, both at index m. A single root node named
// "drawing" lists every mesh.
void buildScene(const std::vector<Piece>& pieces, aiScene& scene) {
    scene.mRootNode = new aiNode("drawing");
    scene.mNumMeshes = scene.mNumMaterials = static_cast<unsigned>(pieces.size());
    // The () fills the pointer arrays with nulls, so if an allocation throws partway through, the
    // slots not yet filled are null when the scene is destroyed.
    scene.mMeshes = new aiMesh*[pieces.size()]();
    scene.mMaterials = new aiMaterial*[pieces.size()]();
    scene.mRootNode->mNumMeshes = static_cast<unsigned>(pieces.size());
    scene.mRootNode->mMeshes = new unsigned[pieces.size()];
    for (std::size_t m = 0; m < pieces.size(); ++m) {
        const Piece& p = pieces[m];
        scene.mRootNode->mMeshes[m] = static_cast<unsigned>(m);
        auto* material = new aiMaterial;
        scene.mMaterials[m] = material;
        const aiColor4D colour(p.colour[0], p.colour[1], p.colour[2], p.colour[3]);
        // The same colour is stored under both the diffuse key and the base-colour key.
        material->AddProperty(&colour, 1, AI_MATKEY_COLOR_DIFFUSE);
        material->AddProperty(&colour, 1, AI_MATKEY_BASE_COLOR);
        auto* mesh = new aiMesh;
        scene.mMeshes[m] = mesh;
        mesh->mName = aiString(p.name);
        mesh->mMaterialIndex = static_cast<unsigned>(m);
        const unsigned per = p.kind == Kind::Lines ? 2 : p.kind == Kind::Points ? 1 : 3;
        mesh->mPrimitiveTypes = p.kind == Kind::Lines    ? aiPrimitiveType_LINE
                                : p.kind == Kind::Points ? aiPrimitiveType_POINT
                                                         : aiPrimitiveType_TRIANGLE;
        std::vector<aiVector3D> positions;
        for (const GxVec3f& q : p.positions) positions.emplace_back(q[0], q[1], q[2]);
        mesh->mNumVertices = static_cast<unsigned>(positions.size());
        mesh->mVertices = copyArray(positions);
        // The index count is always a multiple of `per`, because each gather function pushes whole
        // primitives.
        const std::size_t faces = p.indices.size() / per;
        mesh->mNumFaces = static_cast<unsigned>(faces);
        mesh->mFaces = new aiFace[faces];
        for (std::size_t f = 0; f < faces; ++f) {
            mesh->mFaces[f].mNumIndices = per;
            mesh->mFaces[f].mIndices = new unsigned[per];
            std::copy(p.indices.begin() + f * per, p.indices.begin() + (f + 1) * per,
                      mesh->mFaces[f].mIndices);
        }
    }
}

// OBJ indices are 1-based and count over the whole file, so `base` starts at 1 and grows by each
// piece's position count. If the first piece has 4 positions, the second piece's local index 0 is
// written as 5. %.9g prints enough digits to give back the exact float. The function returns 0
// when the open, a write or the close fails.
unsigned writeObj(const std::vector<Piece>& pieces, const std::string& staged) {
    std::FILE* f = std::fopen(staged.c_str(), "w");
    if (!f) return 0;
    std::fprintf(f, "# lines, points and triangles\n");
    unsigned base = 1;
    for (const Piece& p : pieces) {
        std::fprintf(f, "o %s\n", p.name.c_str());
        for (const GxVec3f& q : p.positions)
            std::fprintf(f, "v %.9g %.9g %.9g\n", double(q[0]), double(q[1]), double(q[2]));
        const char* tag = p.kind == Kind::Lines ? "l" : p.kind == Kind::Points ? "p" : "f";
        const std::size_t per = p.kind == Kind::Lines ? 2 : p.kind == Kind::Points ? 1 : 3;
        for (std::size_t i = 0; i < p.indices.size(); i += per) {
            std::fprintf(f, "%s", tag);
            for (std::size_t k = 0; k < per; ++k) std::fprintf(f, " %u", base + p.indices[i + k]);
            std::fprintf(f, "\n");
        }
        base += static_cast<unsigned>(p.positions.size());
    }
    // The error flag is read before fclose, because the stream cannot be queried after it is
    // closed. fclose can still fail while flushing.
    const bool ok = !std::ferror(f);
    return (std::fclose(f) == 0 && ok) ? 1 : 0;
}

// A name for the file being written, beside the target.
std::string stagingName(const fs::path& target) {
    // The process id keeps two processes that write the same target from sharing one staging file.
    // Staying in the target's folder keeps the rename on one file system.
    return (target.parent_path() /
            (".gxsimp-" + std::to_string(::getpid()) + "-" + target.filename().string()))
        .string();
}
}  // namespace

unsigned GxLineWriter::checkTarget(const std::string& path) {
    const std::string ext = extensionOf(path);
    if (ext != ".glb" && ext != ".obj")
        return GxErrorState::fail(kClass, "write",
                                  "unsupported output format '" + ext + "' (use .glb or .obj)", 1);
    // A bare file name has an empty parent, which means the current folder.
    const fs::path dir =
        fs::path(path).parent_path().empty() ? fs::path(".") : fs::path(path).parent_path();
    std::error_code ec;
    if (!fs::is_directory(dir, ec))
        return GxErrorState::fail(
            kClass, "write",
            "cannot write '" + path + "': folder '" + dir.string() + "' does not exist", 1);
    // is_directory is false for a path that does not exist yet, so a new file passes this check.
    if (fs::is_directory(path, ec))
        return GxErrorState::fail(kClass, "write", "cannot write '" + path + "': it is a folder",
                                  1);
    return 1;
}

unsigned GxLineWriter::write(const GxNode& root, const std::string& path) {
    // The counts are reset first, so they stay zero after any failed write.
    m_segments = m_points = m_triangles = 0;
    if (!checkTarget(path)) return GxErrorState::passOn();
    try {
        Collector collector;
        if (!collector.walk(root, nullptr, GxMatrix4f(), root.name()))
            return GxErrorState::passOn();
        if (collector.pieces.empty())
            return GxErrorState::fail(kClass, "write", "nothing to write: the drawing is empty", 1);
        const std::string staged = stagingName(fs::path(path));
        unsigned ok = 0;
        std::string reason;
        // checkTarget has already limited the extension to .obj or .glb, so anything that is not
        // .obj is .glb.
        if (extensionOf(path) == ".obj") {
            ok = writeObj(collector.pieces, staged);
            if (!ok) reason = std::strerror(errno);
        } else {
            aiScene scene;
            buildScene(collector.pieces, scene);
            Assimp::Exporter exporter;
            // "glb2" is Assimp's exporter id for binary glTF 2.0.
            ok = exporter.Export(&scene, "glb2", staged) == aiReturn_SUCCESS;
            if (!ok) reason = gxOneLine(exporter.GetErrorString());
        }
        std::error_code ec;
        if (ok) {
            // The rename puts the finished file in place of any existing target.
            fs::rename(staged, path, ec);
            if (ec) {
                ok = 0;
                reason = ec.message();
            }
        }
        if (!ok) {
            // The staged file is removed on every failure; it may not exist, so any error from the
            // removal is ignored.
            fs::remove(staged, ec);
            return GxErrorState::fail(kClass, "write", "cannot write '" + path + "': " + reason, 1);
        }
        // A polyline of 4 vertices has 6 indices, which count as 3 segments.
        for (const Piece& p : collector.pieces) {
            const int n = static_cast<int>(p.indices.size());
            if (p.kind == Kind::Lines) m_segments += n / 2;
            if (p.kind == Kind::Points) m_points += n;
            if (p.kind == Kind::Triangles) m_triangles += n / 3;
        }
        return 1;
    } catch (const std::bad_alloc&) {
        return GxErrorState::fail(kClass, "write", "Allocation failed: drawing scene", 20);
    }
}
