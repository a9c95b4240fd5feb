/*
 * Reads one model file into a tree of GxGroup nodes. `read` first checks that the path is a
 * readable regular file, then hands STEP and IGES to GxCadModule and checks the header of anything
 * else. A PLY file is parsed by GxPlyReader into a hand-built aiScene, and every other format goes
 * through the assimp importer with a validating, triangulating post-pass. In both cases a
 * SceneConverter turns the scene into groups: materials come first, then each node recursively,
 * and each mesh's shape is built lazily and cached so that nodes sharing a mesh share the shape.
 * Progress gives the first 80% to the import and the rest to the conversion, counted in faces.
 */
#include "io/GxModelReader.h"

#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/DefaultLogger.hpp>
#include <assimp/Importer.hpp>
#include <assimp/LogStream.hpp>
#include <assimp/ProgressHandler.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <new>
#include <streambuf>
#include <vector>

#include "io/GxCadModule.h"
#include "io/GxGltfDequantizer.h"
#include "io/GxHeaderCheck.h"
#include "io/GxIoText.h"
#include "io/GxPlyReader.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxMaterial.h"
#include "toolkit/GxTriSet.h"
#include "toolkit/GxTriStripSet.h"
#include "toolkit/GxXform.h"

namespace {

constexpr const char* kClass = "GxModelReader";
// Share of the progress given to the importer; the rest is the conversion.
constexpr float kImportShare = 0.8f;

// Code 20 marks memory failures, whether they come from the PLY reader, the importer's error text
// or a caught std::bad_alloc.
unsigned failOutOfMemory(const std::string& path) {
    return GxErrorState::fail(
        kClass, "read",
        "Allocation failed: reading '" + path + "' needs more memory than is available", 20);
}

unsigned failAllocation(const char* method, const char* what) {
    return GxErrorState::fail(kClass, method, std::string("Allocation failed: ") + what, 20);
}

// A vertex failing this test makes every triangle that uses it dropped rather than kept.
bool isFinite(const aiVector3D& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// One bad component zeroes the whole vector, so (1, NaN, 2) becomes (0, 0, 0).
GxVec3f finiteOrZero(float x, float y, float z) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return GxVec3f(0, 0, 0);
    return GxVec3f(x, y, z);
}

// Checks that `path` names a readable regular file, with the reason when it does not.
unsigned checkReadable(const std::string& path) {
    // With the error_code overload a missing path gives a status that is neither a directory nor
    // existing, so it falls through to fopen, whose errno names the reason.
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (std::filesystem::is_directory(status))
        return GxErrorState::fail(kClass, "read", "cannot open '" + path + "': it is a directory",
                                  1);
    // A pipe or a device would block the reader or never end.
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        return GxErrorState::fail(kClass, "read", "cannot open '" + path + "': not a regular file",
                                  1);
    // Opening the file proves it can be read. The handle is closed at once, because the real read
    // reopens the file by path.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return GxErrorState::fail(kClass, "read",
                                  "cannot open '" + path + "': " + std::strerror(errno), 1);
    std::fclose(f);
    return 1;
}

// Passes the importer's progress on to the reader's callback.
class ImportProgress : public Assimp::ProgressHandler {
public:
    ImportProgress(GxModelReader::ProgressCB cb, void* data) : m_cb(cb), m_data(data) {}
    // Maps the importer's 0..1 onto 0..0.8; for example, 0.5 is reported as 0.4. A false return
    // from the callback asks the importer to stop.
    bool Update(float fraction) override {
        const float f = std::clamp(fraction, 0.0f, 1.0f);
        return m_cb(f * kImportShare, "reading", m_data);
    }

private:
    GxModelReader::ProgressCB m_cb;
    void* m_data;
};

// Transposes the matrix: the importer's translation sits in a[0..2][3] and lands in row 3 of the
// result, which suits row vectors.
GxMatrix4f rowVectorMatrix(const aiMatrix4x4& a) {
    GxMatrix4f m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m(r, c) = a[c][r];
    return m;
}

// Turns an imported scene into the graph; one use per scene.
class SceneConverter {
public:
    // Keeps references to the scene and the path, so both must outlive the converter.
    SceneConverter(const aiScene& scene, const std::string& path, GxModelReader::ProgressCB cb,
                   void* data)
        : m_scene(scene), m_path(path), m_cb(cb), m_cbData(data) {}

    // Must be called only once, since it sizes the per-mesh caches and sums the face total that
    // progress is measured against.
    unsigned convert(GxGroup*& out);
    int droppedTriangles() const { return m_dropped; }
    int skippedPrimitives() const { return m_skipped; }
    int triangles() const { return m_triangles; }

private:
    // Fills m_materials in scene material order, so a mesh's mMaterialIndex indexes it directly.
    unsigned convertMaterials();
    // On success `out` holds a new group carrying one reference for the caller. On failure `out`
    // stays null.
    unsigned convertNode(const aiNode& node, GxGroup*& out);
    // The shape of mesh `index`, built on first use; null for a mesh without triangles.
    unsigned shapeOf(unsigned index, GxTriStripSet*& shape);
    unsigned buildShape(const aiMesh& mesh, GxAutoPtr<GxTriStripSet>& shape);
    unsigned fillTriSet(const aiMesh& mesh, GxTriSet& set);
    // Reports the conversion done so far, in faces: `facesDone` of the finished meshes plus
    // `share` (0 to 1) of the current mesh's `faces`.
    bool reportProgress(unsigned facesDone, float share = 0.0f, unsigned faces = 0);

    const aiScene& m_scene;
    const std::string& m_path;
    GxModelReader::ProgressCB m_cb;
    void* m_cbData;
    // One entry per scene material. Entries for materials that compare equal point to the same
    // GxMaterial.
    std::vector<GxAutoPtr<GxMaterial>> m_materials;
    // Indexed by mesh. An entry stays null when the mesh gave no triangle.
    std::vector<GxAutoPtr<GxTriStripSet>> m_shapes;
    // Kept apart from m_shapes because a null shape is also a finished result and must not be
    // rebuilt.
    std::vector<char> m_meshDone;
    unsigned m_totalFaces = 0;
    unsigned m_facesDone = 0;
    int m_dropped = 0;
    int m_skipped = 0;
    int m_triangles = 0;
};

// Falls back both when the key is absent and when any of the four components is not finite.
GxVec4f colourOf(const aiMaterial& m, const char* key, unsigned type, unsigned index,
                 const GxVec4f& fallback) {
    aiColor4D c;
    if (m.Get(key, type, index, c) != AI_SUCCESS) return fallback;
    const GxVec4f v(c.r, c.g, c.b, c.a);
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(v[i])) return fallback;
    return v;
}

// Every material starts from a fresh GxMaterial, so missing colours keep that material's defaults.
unsigned SceneConverter::convertMaterials() {
    for (unsigned i = 0; i < m_scene.mNumMaterials; ++i) {
        const aiMaterial& src = *m_scene.mMaterials[i];
        GxAutoPtr<GxMaterial> mat(new GxMaterial);
        if (!mat) return failAllocation("read", "pMaterial = new GxMaterial");
        GxVec4f diffuse = colourOf(src, AI_MATKEY_COLOR_DIFFUSE, mat->diffuse());
        float opacity = 1.0f;
        // A finite opacity replaces the diffuse alpha, whatever alpha the diffuse colour had.
        if (src.Get(AI_MATKEY_OPACITY, opacity) == AI_SUCCESS && std::isfinite(opacity))
            diffuse[3] = opacity;
        mat->setDiffuse(diffuse);
        mat->setAmbient(colourOf(src, AI_MATKEY_COLOR_AMBIENT, mat->ambient()));
        mat->setSpecular(colourOf(src, AI_MATKEY_COLOR_SPECULAR, mat->specular()));
        mat->setEmissive(colourOf(src, AI_MATKEY_COLOR_EMISSIVE, mat->emissive()));
        float shininess = 0.0f;
        if (src.Get(AI_MATKEY_SHININESS, shininess) == AI_SUCCESS && std::isfinite(shininess))
            mat->setShininess(shininess);
        // Materials that read the same share one attribute.
        for (const auto& seen : m_materials)
            if (*seen == *mat) {
                // A match swaps the new material for the earlier equal one, so equal materials
                // become a single attribute.
                mat = seen;
                break;
            }
        // Pushed even when it is a duplicate, which keeps the vector aligned with material
        // indices.
        m_materials.push_back(mat);
    }
    return 1;
}

// Conversion fills 0.8..1.0. With 1000 faces in total, 400 done and a share of 0.5 of a 200-face
// mesh, done is 500, f is 0.5 and 0.9 is reported. A scene with no faces reports 1.
bool SceneConverter::reportProgress(unsigned facesDone, float share, unsigned faces) {
    if (!m_cb) return true;
    const float done = float(facesDone) + share * float(faces);
    const float f = m_totalFaces ? std::min(1.0f, done / float(m_totalFaces)) : 1.0f;
    if (m_cb(kImportShare + (1.0f - kImportShare) * f, "converting", m_cbData)) return true;
    // Records the cancel as a failure; callers stop when this returns false.
    return GxErrorState::fail(kClass, "read", "reading '" + m_path + "' was cancelled", 1);
}

// Copies every position, bad ones included, so vertex indices stay valid. Normals, colours and
// texture coordinates are then appended once per triangle corner, not per vertex, so those lists
// grow in step with the index list.
unsigned SceneConverter::fillTriSet(const aiMesh& mesh, GxTriSet& set) {
    GxVec<GxVec3f>& verts = set.vertexList();
    if (!verts.setLength(static_cast<int>(mesh.mNumVertices)))
        return GxErrorState::passOn("GxModelReader::read");
    // One flag per vertex, set when all three coordinates are finite.
    std::vector<char> usable(mesh.mNumVertices);
    for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
        const aiVector3D& p = mesh.mVertices[v];
        usable[v] = isFinite(p);
        verts[static_cast<int>(v)] = GxVec3f(p.x, p.y, p.z);
    }
    const bool normals = set.hasNormals(), colours = set.hasColors(),
               texCoords = set.hasTexCoords();
    GxVec<int>& idx = set.indexList();
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        // After triangulation, a face without three indices is a point or a line, so it is counted
        // as skipped, not dropped.
        if (face.mNumIndices != 3) {
            ++m_skipped;
            continue;
        }
        const unsigned* k = face.mIndices;
        // One non-finite corner drops the whole triangle, and m_dropped counts it.
        if (!usable[k[0]] || !usable[k[1]] || !usable[k[2]]) {
            ++m_dropped;
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            const unsigned v = k[c];
            unsigned ok = idx.append(static_cast<int>(v));
            if (ok && normals) {
                const aiVector3D& n = mesh.mNormals[v];
                ok = set.normalVecList().append(finiteOrZero(n.x, n.y, n.z));
            }
            if (ok && colours) {
                const aiColor4D& col = mesh.mColors[0][v];
                // The colour's alpha is not kept, and only r, g and b are checked for finiteness.
                ok = set.colorList().append(finiteOrZero(col.r, col.g, col.b));
            }
            if (ok && texCoords) {
                const aiVector3D& t = mesh.mTextureCoords[0][v];
                // The third component is passed as zero, so only u and v decide whether the pair
                // is zeroed.
                const GxVec3f uv = finiteOrZero(t.x, t.y, 0.0f);
                ok = set.texCoordList().append(GxVec2f(uv[0], uv[1]));
            }
            if (!ok) return GxErrorState::passOn("GxModelReader::read");
        }
        // Filling takes about a quarter of a mesh's time, welding and strips the rest.
        if ((f & 0xffff) == 0 &&
            !reportProgress(m_facesDone, 0.25f * float(f) / float(mesh.mNumFaces), mesh.mNumFaces))
            return 0;
    }
    // Progress inside the loop fires only when the low 16 bits of f are zero, that is on faces 0,
    // 65536, 131072 and so on, and moves through the first quarter of the mesh.
    return 1;
}

// Whether some normal of the mesh is finite and not zero: normals that are all zero carry
// no direction, and a shape with them is better read as having none.
bool hasUsableNormals(const aiMesh& mesh) {
    // Stops at the first normal that is finite and nonzero. A mesh whose normals are all (0, 0, 0)
    // returns false.
    if (!mesh.HasNormals()) return false;
    for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
        const aiVector3D& n = mesh.mNormals[v];
        if (isFinite(n) && (n.x != 0.0f || n.y != 0.0f || n.z != 0.0f)) return true;
    }
    return false;
}

// Leaves `shape` null when the mesh yields no triangle, and shapeOf still records the mesh as
// done.
unsigned SceneConverter::buildShape(const aiMesh& mesh, GxAutoPtr<GxTriStripSet>& shape) {
    GxTriSet set(hasUsableNormals(mesh), mesh.HasTextureCoords(0), mesh.HasVertexColors(0));
    if (!fillTriSet(mesh, set)) return GxErrorState::passOn("GxModelReader::read");
    if (set.numTriangles() == 0) return 1;  // nothing to show: no shape
    // Files often repeat a position per face; welding lets strips run across faces
    // (corners keep their own attributes, so hard edges stay hard).
    GxTriStripSet* strips = nullptr;
    // A tolerance of 0 welds only positions that are exactly equal.
    if (!set.collocate(0.0f, 16)) return GxErrorState::passOn("GxModelReader::read");
    if (!reportProgress(m_facesDone, 0.5f, mesh.mNumFaces)) return 0;
    if (!set.doexport(strips)) return GxErrorState::passOn("GxModelReader::read");
    // The strip set made by doexport is handed to `shape`, which then owns it.
    shape = GxAutoPtr<GxTriStripSet>::adopt(strips);
    shape->setName(mesh.mName.C_Str());
    // A material index out of range leaves the shape without a material rather than failing the
    // read.
    if (mesh.mMaterialIndex < m_materials.size())
        if (!shape->appendAttribute(m_materials[mesh.mMaterialIndex].get()))
            return GxErrorState::passOn("GxModelReader::read");
    // Counted from the strip set, so triangles lost during welding and export are not included.
    m_triangles += shape->numTriangles();
    return 1;
}

// Builds mesh `index` at most once. Later calls hand back the cached pointer, possibly null,
// without building again.
unsigned SceneConverter::shapeOf(unsigned index, GxTriStripSet*& shape) {
    shape = nullptr;
    // Node mesh indices come from the file, so an out-of-range one is refused here.
    if (index >= m_scene.mNumMeshes)
        return GxErrorState::fail(
            kClass, "read", "cannot read '" + m_path + "': a node refers to a missing mesh", 1);
    if (!m_meshDone[index]) {
        const aiMesh& mesh = *m_scene.mMeshes[index];
        if (!buildShape(mesh, m_shapes[index])) return 0;
        // Marked done only after a successful build, so a failure never leaves a half-built entry
        // marked as done.
        m_meshDone[index] = 1;
        // Advances by the mesh's post-triangulation face count, the same unit as m_totalFaces.
        m_facesDone += mesh.mNumFaces;
        if (!reportProgress(m_facesDone)) return 0;
    }
    shape = m_shapes[index].get();
    return 1;
}

// The node's matrix must be finite. An identity matrix adds no GxXform.
unsigned SceneConverter::convertNode(const aiNode& node, GxGroup*& out) {
    out = nullptr;
    GxAutoPtr<GxGroup> group(new GxGroup);
    if (!group) return failAllocation("read", "pGroup = new GxGroup");
    group->setName(node.mName.C_Str());
    const GxMatrix4f m = rowVectorMatrix(node.mTransformation);
    if (!m.isFinite())
        return GxErrorState::fail(
            kClass, "read",
            "'" + m_path + "' has a non-finite transform on node '" + node.mName.C_Str() + "'", 1);
    if (!m.isIdentity()) {
        GxAutoPtr<GxXform> xform(new GxXform(m));
        if (!xform || !group->appendAttribute(xform.get()))
            return failAllocation("read", "pXform = new GxXform");
    }
    for (unsigned i = 0; i < node.mNumMeshes; ++i) {
        GxTriStripSet* shape = nullptr;
        if (!shapeOf(node.mMeshes[i], shape)) return 0;
        // A mesh used by several nodes adds the same shape under each of their groups.
        if (shape && !group->addChild(shape)) return GxErrorState::passOn("GxModelReader::read");
    }
    for (unsigned i = 0; i < node.mNumChildren; ++i) {
        GxGroup* child = nullptr;
        // Child pointers are checked because the PLY path builds its scene by hand instead of
        // taking a validated one.
        if (!node.mChildren[i])
            return GxErrorState::fail(kClass, "read",
                                      "cannot read '" + m_path + "': a node is missing", 1);
        if (!convertNode(*node.mChildren[i], child)) return GxErrorState::passOn();
        // Takes over the child's reference, so the child is released whether or not addChild
        // succeeds, leaving only the parent's reference.
        GxAutoPtr<GxGroup> hold = GxAutoPtr<GxGroup>::adopt(child);
        if (!group->addChild(child)) return GxErrorState::passOn("GxModelReader::read");
    }
    // Hands the group's reference to the caller only after every child has been added.
    out = group.release();
    return 1;
}

unsigned SceneConverter::convert(GxGroup*& out) {
    out = nullptr;
    // Both caches are sized before any node is visited, because shapeOf indexes them by mesh.
    m_shapes.resize(m_scene.mNumMeshes);
    m_meshDone.assign(m_scene.mNumMeshes, 0);
    for (unsigned i = 0; i < m_scene.mNumMeshes; ++i) m_totalFaces += m_scene.mMeshes[i]->mNumFaces;
    // Materials must exist before buildShape looks them up by index.
    if (!convertMaterials()) return 0;
    if (!m_scene.mRootNode)
        return GxErrorState::fail(kClass, "read",
                                  "cannot read '" + m_path + "': the file has no root node", 1);
    return convertNode(*m_scene.mRootNode, out);
}

// Whether the raw import holds any face at all (before triangulation and validation,
// which refuse an empty scene with a less helpful message).
bool hasFaces(const aiScene& scene) {
    // Null mesh entries are skipped, since this runs before the validation pass.
    for (unsigned i = 0; i < scene.mNumMeshes; ++i)
        if (scene.mMeshes[i] && scene.mMeshes[i]->mNumFaces > 0) return true;
    return false;
}

std::string emptyModelMessage(const std::string& path) {
    return "empty model: '" + path + "' holds no triangles";
}

// Says why the importer refused the file, in the user's terms.
void reportImportFailure(const std::string& path, const std::string& importerMessage) {
    // The checks run in order: empty file, unknown extension, content the importer did not
    // recognise, and finally the importer's own message. The first match sets the error.
    const std::string ext = gxLowerExtension(path);
    std::error_code ec;
    // The !ec test keeps a missing or unreadable path from passing as a zero-size file.
    if (std::filesystem::file_size(path, ec) == 0 && !ec) {
        GxErrorState::fail(kClass, "read", "empty model: '" + path + "' is an empty file", 1);
    } else if (!GxModelReader::isExtensionSupported(path)) {
        GxErrorState::fail(kClass, "read",
                           ext.empty() ? "unsupported file format: '" + path + "' has no extension"
                                       : "unsupported file format '" + ext + "'",
                           1);
    } else if (importerMessage.rfind("No suitable reader found", 0) == 0) {
        // The importer for the extension did not recognise the content.
        GxErrorState::fail(kClass, "read",
                           "cannot read '" + path + "': not a valid " + ext.substr(1) +
                               " file (corrupt or truncated)",
                           1);
    } else {
        GxErrorState::fail(kClass, "read",
                           "cannot read '" + path + "': " + gxOneLine(importerMessage), 1);
    }
}

// Passes whole lines written to a standard stream on to the message callback (or drops
// them): some of the importer's parsers print to std::cout or std::cerr themselves.
class LineCapture : public std::streambuf {
public:
    LineCapture(GxModelReader::MessageCB cb, void* data) : m_cb(cb), m_data(data) {}
    // Sends a last line that ended without a newline.
    ~LineCapture() override { flushLine(); }

protected:
    // No put area is ever set, so every character written to the stream arrives here one at a
    // time.
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        if (c == '\n')
            flushLine();
        else if (m_line.size() < 4096)
            m_line.push_back(static_cast<char>(c));
        return c;
    }

private:
    void flushLine() {
        if (m_cb && !m_line.empty()) m_cb(gxOneLine(m_line).c_str(), m_data);
        m_line.clear();
    }
    GxModelReader::MessageCB m_cb;
    void* m_data;
    std::string m_line;
};

// The importer's log as lines for the message callback.
class LogToCallback : public Assimp::LogStream {
public:
    LogToCallback(GxModelReader::MessageCB cb, void* data) : m_cb(cb), m_data(data) {}
    // Lines that gxOneLine turns into nothing are not passed on.
    void write(const char* message) override {
        const std::string line = gxOneLine(message);
        if (!line.empty()) m_cb(line.c_str(), m_data);
    }

private:
    GxModelReader::MessageCB m_cb;
    void* m_data;
};

// For the duration of one read: the importer's log goes to the message callback (when
// there is one and the application has not set up a logger of its own), and what its
// parsers print on std::cout and std::cerr goes there too, or nowhere.
class ImportMessages {
public:
    ImportMessages(GxModelReader::MessageCB cb, void* data) : m_capture(cb, data) {
        // The lock is held for the whole constructor body, so creating the logger and swapping the
        // stream buffers do not interleave with another read's setup or teardown.
        std::lock_guard<std::mutex> lock(mutex());
        // An existing logger, whether the application's or another read's, is left alone, and its
        // lines do not reach this callback.
        if (cb && Assimp::DefaultLogger::isNullLogger()) {
            // Created with an empty name and no default streams, so the callback stream attached
            // next is the only place lines go.
            Assimp::Logger* logger = Assimp::DefaultLogger::create("", Assimp::Logger::VERBOSE, 0);
            // The logger owns the stream.
            logger->attachStream(new LogToCallback(cb, data),
                                 Assimp::Logger::Debugging | Assimp::Logger::Info |
                                     Assimp::Logger::Warn | Assimp::Logger::Err);
            // Lets the destructor kill only a logger this object created.
            m_ownLogger = true;
        }
        // Saves the previous buffers so the destructor can put them back.
        m_out = std::cout.rdbuf(&m_capture);
        m_err = std::cerr.rdbuf(&m_capture);
    }
    // Restores the streams before the lock is taken for the logger.
    ~ImportMessages() {
        std::cout.rdbuf(m_out);
        std::cerr.rdbuf(m_err);
        std::lock_guard<std::mutex> lock(mutex());
        if (m_ownLogger) Assimp::DefaultLogger::kill();
    }
    // A copy would restore the same saved buffers a second time.
    ImportMessages(const ImportMessages&) = delete;
    ImportMessages& operator=(const ImportMessages&) = delete;

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    // As the first member it is built before the constructor body redirects the streams and
    // destroyed after the destructor body restores them, so the streams never point at a dead
    // buffer.
    LineCapture m_capture;
    std::streambuf* m_out = nullptr;
    std::streambuf* m_err = nullptr;
    bool m_ownLogger = false;
};

// Plain new[] matches the array deletes the scene's structures use when they free their arrays.
template <class T>
T* newArray(std::size_t n) {
    return new T[n];
}

// A PLY mesh as a scene of one mesh on the root node, the way the importer would give it.
// The faces point into one block of corners instead of an allocation each (a large file
// has millions); they let go of it before the scene is deleted.
struct PlyScene {
    std::unique_ptr<aiScene> scene;
    // Holds the corner indices of every face, three per triangle.
    std::unique_ptr<unsigned[]> corners;

    PlyScene() = default;
    PlyScene(const PlyScene&) = delete;
    PlyScene& operator=(const PlyScene&) = delete;
    // The destructor body runs before `scene` is destroyed. It clears each face's pointer so the
    // face does not free memory that belongs to `corners`.
    ~PlyScene() {
        // Returns early when fillScene never ran or had not yet set the mesh table.
        if (!scene || !scene->mMeshes) return;
        aiMesh& mesh = *scene->mMeshes[0];
        for (unsigned f = 0; f < mesh.mNumFaces; ++f) mesh.mFaces[f].mIndices = nullptr;
    }
};

void fillScene(const GxPlyMesh& ply, PlyScene& out) {
    out.scene = std::make_unique<aiScene>();
    aiScene* scene = out.scene.get();
    scene->mRootNode = new aiNode();
    // One material is enough because a new mesh's material index is 0.
    scene->mMaterials = new aiMaterial* [1] { new aiMaterial };
    scene->mNumMaterials = 1;
    // The importer's PLY material: white.
    const aiColor4D white(1, 1, 1, 1);
    scene->mMaterials[0]->AddProperty(&white, 1, AI_MATKEY_COLOR_DIFFUSE);
    scene->mMaterials[0]->AddProperty(&white, 1, AI_MATKEY_COLOR_AMBIENT);
    scene->mMaterials[0]->AddProperty(&white, 1, AI_MATKEY_COLOR_SPECULAR);
    scene->mMeshes = new aiMesh* [1] { new aiMesh };
    scene->mNumMeshes = 1;
    // The root node lists mesh 0, which SceneConverter requires before it builds any shape.
    scene->mRootNode->mMeshes = new unsigned[1]{0};
    scene->mRootNode->mNumMeshes = 1;
    aiMesh& mesh = *scene->mMeshes[0];
    const std::size_t n = ply.vertexCount();
    mesh.mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    mesh.mNumVertices = static_cast<unsigned>(n);
    mesh.mVertices = newArray<aiVector3D>(n);
    // Positions are packed x, y, z, so vertex v starts at index 3v.
    for (std::size_t v = 0; v < n; ++v)
        mesh.mVertices[v] =
            aiVector3D(ply.positions[3 * v], ply.positions[3 * v + 1], ply.positions[3 * v + 2]);
    if (ply.hasNormals()) {
        mesh.mNormals = newArray<aiVector3D>(n);
        for (std::size_t v = 0; v < n; ++v)
            mesh.mNormals[v] =
                aiVector3D(ply.normals[3 * v], ply.normals[3 * v + 1], ply.normals[3 * v + 2]);
    }
    if (ply.hasColours()) {
        // Colours take four floats per vertex, with alpha last.
        mesh.mColors[0] = newArray<aiColor4D>(n);
        const float* c = ply.colours.data();
        for (std::size_t v = 0; v < n; ++v)
            mesh.mColors[0][v] = aiColor4D(c[4 * v], c[4 * v + 1], c[4 * v + 2], c[4 * v + 3]);
    }
    if (ply.hasTexCoords()) {
        mesh.mTextureCoords[0] = newArray<aiVector3D>(n);
        // Marks the texture coordinates as having only u and v; the third component is always 0.
        mesh.mNumUVComponents[0] = 2;
        for (std::size_t v = 0; v < n; ++v)
            mesh.mTextureCoords[0][v] =
                aiVector3D(ply.texCoords[2 * v], ply.texCoords[2 * v + 1], 0);
    }
    const std::size_t faces = ply.triangleCount();
    // A single copy of all corner indices; faces only point into it.
    out.corners.reset(newArray<unsigned>(ply.triangles.size()));
    std::copy(ply.triangles.begin(), ply.triangles.end(), out.corners.get());
    mesh.mFaces = newArray<aiFace>(faces);
    mesh.mNumFaces = static_cast<unsigned>(faces);
    for (std::size_t f = 0; f < faces; ++f) {
        // Face f uses corners 3f to 3f+2, so face 2 reads corners 6, 7 and 8.
        mesh.mFaces[f].mIndices = &out.corners[3 * f];
        mesh.mFaces[f].mNumIndices = 3;
    }
}

bool isEmptyFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::file_size(path, ec) == 0 && !ec;
}

// Reads a PLY file with our own reader into a scene.
unsigned importPly(const std::string& path, PlyScene& scene, int& skipped) {
    // An empty file is refused before parsing, with the same message the importer path gives.
    if (isEmptyFile(path))
        return GxErrorState::fail(kClass, "read", "empty model: '" + path + "' is an empty file",
                                  1);
    GxPlyMesh ply;
    if (!GxPlyReader::read(path, ply)) {
        const GxError e = GxErrorState::last();
        // Keeps the memory code 20 from the PLY reader and rewords its message; any other failure
        // becomes code 1.
        if (e.code == 20) return failOutOfMemory(path);
        return GxErrorState::fail(kClass, "read", "cannot read '" + path + "': " + e.message, 1);
    }
    if (ply.triangleCount() == 0)
        return GxErrorState::fail(kClass, "read", emptyModelMessage(path), 1);
    // Points and lines in the PLY count as skipped primitives, the same as non-triangle faces on
    // the importer path.
    skipped = static_cast<int>(ply.pointAndLineFaces);
    fillScene(ply, scene);
    return 1;
}

// Detects an allocation failure only by these words in the importer's error text.
bool isOutOfMemory(const std::string& importerMessage) {
    return importerMessage.find("bad_alloc") != std::string::npos ||
           importerMessage.find("bad_array_new_length") != std::string::npos;
}

}  // namespace

bool GxModelReader::isExtensionSupported(const std::string& path) {
    const std::string ext = gxLowerExtension(path);
    // Fewer than two characters means there is no extension, or only a dot.
    if (ext.size() < 2) return false;
    if (GxCadModule::isCadExtension(path)) return true;
    // A throwaway importer is used just to ask about the extension.
    Assimp::Importer importer;
    return importer.IsExtensionSupported(ext);
}

unsigned GxModelReader::read(const std::string& path, GxGroup*& out) {
    out = nullptr;
    // The counts and warnings are reset first, so a failed read never reports those of an earlier
    // read.
    m_droppedTriangles = 0;
    m_skippedPrimitives = 0;
    m_warnings.clear();
    if (!checkReadable(path)) return 0;
    if (GxCadModule::isCadExtension(path)) {  // STEP and IGES: parts with their B-reps
        const unsigned ok = GxCadModule::read(path, m_progressCB, m_progressData, out, m_warnings);
        // CAD warnings are forwarded even when the read fails.
        if (m_messageCB)
            for (const std::string& w : m_warnings) m_messageCB(w.c_str(), m_messageData);
        if (ok) return 1;
        const GxError e = GxErrorState::last();
        // Records the failure again under this class, keeping the CAD reader's message and code.
        return GxErrorState::fail(kClass, "read", e.message, e.code);
    }
    if (!GxHeaderCheck::check(path)) {
        const std::string why = GxErrorState::last().message;
        return GxErrorState::fail(kClass, "read", why, 1);
    }
    try {
        Assimp::Importer importer;
        // Declared before `scene` and kept to the end of the block, because on the PLY path
        // `scene` points into it.
        PlyScene plyScene;
        const aiScene* scene = nullptr;
        int skipped = 0;
        if (GxHeaderCheck::effectiveExtension(path) == ".ply") {  // ours, whatever its name
            if (!importPly(path, plyScene, skipped)) return 0;
            scene = plyScene.scene.get();
        } else {
            // Only the importer path reports import progress; a PLY read jumps straight to the
            // conversion share.
            if (m_progressCB)
                importer.SetProgressHandler(new ImportProgress(m_progressCB, m_progressData));
            // Scoped to this branch, so the streams and the logger are back to normal before
            // conversion starts.
            ImportMessages messages(m_messageCB, m_messageData);
            // Quantized glTF goes through a float copy: the importer reads attributes as float.
            std::vector<unsigned char> dequantized;
            // Leaves `dequantized` empty when the file needs no float copy, and then the path
            // itself is read.
            if (!GxGltfDequantizer::prepare(path, dequantized)) return 0;
            // Read raw first, so that an empty file is told apart from a broken one.
            scene = dequantized.empty() ? importer.ReadFile(path, 0)
                                        : importer.ReadFileFromMemory(dequantized.data(),
                                                                      dequantized.size(), 0, "glb");
            if (!scene) {
                if (isOutOfMemory(importer.GetErrorString())) return failOutOfMemory(path);
                reportImportFailure(path, importer.GetErrorString());
                return 0;
            }
            // Checked on the raw import, so a file with no faces gets the empty-model message.
            if (!hasFaces(*scene))
                return GxErrorState::fail(kClass, "read", emptyModelMessage(path), 1);
            // The importer owns the returned scene, which stays valid while `importer` is alive,
            // through the conversion below.
            scene = importer.ApplyPostProcessing(aiProcess_ValidateDataStructure |
                                                 aiProcess_Triangulate);
            if (!scene)
                return GxErrorState::fail(
                    kClass, "read",
                    "cannot read '" + path + "': " + gxOneLine(importer.GetErrorString()), 1);
        }
        SceneConverter converter(*scene, path, m_progressCB, m_progressData);
        GxGroup* root = nullptr;
        const unsigned ok = converter.convert(root);
        // Both counts are stored even when the conversion fails.
        m_droppedTriangles = converter.droppedTriangles();
        m_skippedPrimitives = converter.skippedPrimitives() + skipped;
        if (!ok) return GxErrorState::passOn("GxModelReader::read");
        // Held so the tree is released if the empty-model check below fails.
        GxAutoPtr<GxGroup> hold = GxAutoPtr<GxGroup>::adopt(root);
        // A file whose faces were all dropped, skipped or lost in welding is refused even though
        // it had faces.
        if (converter.triangles() == 0)
            return GxErrorState::fail(kClass, "read", emptyModelMessage(path), 1);
        out = hold.release();
        return 1;
    } catch (const std::bad_alloc&) {
        return failOutOfMemory(path);
    }
}
