// The glTF and GLB files we write, put through the Khronos glTF validator
// (scripts/validate-gltf.sh; skipped with a message where Node.js or npm is missing), and
// read back: transforms a file node cannot hold are baked into the geometry without moving
// it, and meshes stay shared where the placements allow.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "io/GxGltfSanitizer.h"
#include "io/GxGltfValidatorRun.h"
#include "io/GxModelReader.h"
#include "io/GxModelWriter.h"
#include "io/GxPngFile.h"
#include "support/GxTestFiles.h"
#include "support/GxTestShapes.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxLOD.h"
#include "toolkit/GxTexture.h"
#include "toolkit/GxTriStripSet.h"
#include "toolkit/GxXform.h"

using gxtest::Compare;
using gxtest::ScratchFolder;
using gxtest::worldTriangles;

namespace {

const std::string kCorpus = "/usr/share/assimp/models";

GxAutoPtr<GxGroup> group(const char* name, const GxMatrix4f& placement) {
    GxAutoPtr<GxGroup> g(new GxGroup);
    g->setName(name);
    if (!placement.isIdentity())
        g->appendAttribute(GxAutoPtr<GxXform>(new GxXform(placement)).get());
    return g;
}

GxMatrix4f shear(float k) {
    GxMatrix4f m;
    m(1, 0) = k;
    return m;
}

// A box shape placed three times, each below a mirroring group: twice plainly (turned,
// moved) and once below a sheared group; and a quad below a group that collapses z (a
// zero scale, which leaves the flat quad whole).
GxAutoPtr<GxGroup> makeRig() {
    GxAutoPtr<GxGroup> root = group("rig", GxMatrix4f());
    auto box = gxtest::makeBoxShape(GxBox3f(0, 0, 0, 1, 2, 3));
    box->appendAttribute(gxtest::makeMaterial(0.3f, 0.6f, 0.9f).get());
    const GxMatrix4f turned = GxMatrix4f::rotation(GxVec3f(0, 1, 1), 0.8f);
    const GxMatrix4f placements[] = {GxMatrix4f::translation(5, 0, 0),
                                     turned * GxMatrix4f::translation(0, 7, 0),
                                     shear(0.05f) * turned * GxMatrix4f::translation(0, 0, 9)};
    int i = 0;
    for (const GxMatrix4f& placement : placements) {
        auto place = group(("place" + std::to_string(i++)).c_str(), placement);
        auto inner =
            group("inner", GxMatrix4f::scaling(1, 1, -1) * GxMatrix4f::translation(1, 2, 1));
        inner->addChild(box.get());
        place->addChild(inner.get());
        root->addChild(place.get());
    }
    auto flat = group("flat", GxMatrix4f::scaling(1, 1, 0) * GxMatrix4f::translation(0, -6, 0));
    flat->addChild(gxtest::makeQuad(0, 0, 2, 1, 4.0f).get());
    root->addChild(flat.get());
    return root;
}

// Whether every triangle of `expected` has one in `actual` whose corners (in some cyclic
// order) lie within `tol`, the counts being equal. Unlike a comparison of sorted lists,
// rounding cannot reorder it; candidates are found by the x of their centroids.
::testing::AssertionResult sameTrianglesWithin(const std::vector<gxtest::WorldTriangle>& expected,
                                               const std::vector<gxtest::WorldTriangle>& actual,
                                               float tol) {
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure()
               << expected.size() << " triangles expected, " << actual.size() << " found";
    auto centroidX = [](const gxtest::WorldTriangle& t) {
        return (t.corner[0].position[0] + t.corner[1].position[0] + t.corner[2].position[0]) / 3.0f;
    };
    std::vector<std::pair<float, std::size_t>> byX;
    for (std::size_t i = 0; i < actual.size(); ++i) byX.emplace_back(centroidX(actual[i]), i);
    std::sort(byX.begin(), byX.end());
    for (const auto& e : expected) {
        const float x = centroidX(e);
        bool found = false;
        for (auto it =
                 std::lower_bound(byX.begin(), byX.end(), std::make_pair(x - tol, std::size_t(0)));
             !found && it != byX.end() && it->first <= x + tol; ++it)
            for (int shift = 0; shift < 3 && !found; ++shift) {
                float d = 0;
                for (int c = 0; c < 3; ++c)
                    d = std::max(d, (e.corner[c].position -
                                     actual[it->second].corner[(c + shift) % 3].position)
                                        .length());
                found = d <= tol;
            }
        if (!found) {
            const GxVec3f& p = e.corner[0].position;
            return ::testing::AssertionFailure()
                   << "no triangle within " << tol << " of the one at (" << p[0] << ", " << p[1]
                   << ", " << p[2] << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

GxAutoPtr<GxGroup> readBack(const std::string& path) {
    GxModelReader reader;
    GxGroup* out = nullptr;
    if (!reader.read(path, out)) {
        ADD_FAILURE() << "reading " << path << ": " << GxErrorState::last().toString();
        return {};
    }
    return GxAutoPtr<GxGroup>::adopt(out);
}

int countShapes(const GxNode& node, std::vector<const GxNode*>& seen) {
    int n = 0;
    if ((node.flags() & GxNode::ShapeFlag) &&
        std::find(seen.begin(), seen.end(), &node) == seen.end()) {
        seen.push_back(&node);
        ++n;
    }
    for (int i = 0; i < node.numChildren(); ++i) n += countShapes(*node.child(i), seen);
    return n;
}

TEST(GltfTransforms, ShearAndZeroScaleAreBakedWhereOnlyNeeded) {
    const GxAutoPtr<GxGroup> rig = makeRig();
    for (const char* file : {"rig.gltf", "rig.glb"}) {
        SCOPED_TRACE(file);
        ScratchFolder folder;
        GxModelWriter writer;
        ASSERT_TRUE(writer.write(*rig, folder.file(file))) << GxErrorState::last().toString();
        // The two plain placements share one mesh; the sheared and the collapsed one get
        // a baked copy each.
        EXPECT_EQ(writer.writtenMeshes(), 3);
        GxAutoPtr<GxGroup> back = readBack(folder.file(file));
        ASSERT_TRUE(back);
        std::vector<const GxNode*> seen;
        EXPECT_EQ(countShapes(*back, seen), 3);
        Compare what;
        what.normalsWhereGiven = true;  // the collapsed copy has no meaningful normals
        EXPECT_TRUE(gxtest::sameTriangles(worldTriangles(*rig), worldTriangles(*back), what));
    }
}

TEST(GltfTransforms, RootTransformAndTinyOffsetsArriveWhole) {
    // A transform on the root, and nodes that differ from the identity by less than the
    // exporter's own identity test.
    GxAutoPtr<GxGroup> root =
        group("root", GxMatrix4f::scaling(2, 1, 1) * GxMatrix4f::rotation(GxVec3f(1, 0, 0), 1.0f));
    auto nudged = group("nudged", GxMatrix4f::translation(0.004f, 0, 0.002f));
    nudged->addChild(gxtest::makeQuad(0, 0, 1, 1).get());
    auto ones = group("ones", GxMatrix4f::translation(1, 1, 1));
    ones->addChild(gxtest::makeQuad(0, 0, 1, 1, 0.5f).get());
    root->addChild(nudged.get());
    root->addChild(ones.get());
    ScratchFolder folder;
    ASSERT_TRUE(GxModelWriter().write(*root, folder.file("root.glb")));
    GxAutoPtr<GxGroup> back = readBack(folder.file("root.glb"));
    ASSERT_TRUE(back);
    EXPECT_TRUE(
        gxtest::sameTriangles(worldTriangles(*root), worldTriangles(*back), Compare(), 1e-5f));
}

// A strip of two triangles whose values glTF does not allow as they are: a zero and a
// long normal, colours outside 0..1 (and a NaN), and a material beyond the factor ranges.
GxAutoPtr<GxTriStripSet> makeOutOfRangeStrip() {
    GxAutoPtr<GxTriStripSet> s(new GxTriStripSet(GxVertexShape::PerVertex, GxVertexShape::PerVertex,
                                                 GxVertexShape::PerVertex));
    std::vector<float> v = {0, 1, 0, 0, 0, 0, 1, 1, 0, 1, 0, 0};
    std::vector<float> n = {0, 0, 0, 0, 0, 2, 0, 0, 1, 0, 0, 1};
    std::vector<float> c = {-1, 0.5f, 2, 1, NAN, 0, 0.2f, 0.2f, 0.2f, 3, 3, 3};
    std::vector<float> t = {0, 1, 0, 0, 1, 1, 1, 0};
    s->addPrimitive(GxStrideIter(v.data(), 4), GxStrideIter(n.data(), 4), GxStrideIter(c.data(), 4),
                    GxStrideIter(t.data(), 4, 2));
    GxAutoPtr<GxMaterial> m(new GxMaterial(GxVec4f(1.5f, -0.5f, 0.5f, 2.0f)));
    m->setSpecular(GxVec4f(2, 2, 2, 1));
    m->setEmissive(GxVec4f(3.14f, 3.14f, 0, 1));
    m->setShininess(1024.0f);
    s->appendAttribute(m.get());
    return s;
}

TEST(GltfSanitizer, RepairsNormalsFromTheFacesAroundOrDropsThem) {
    const std::vector<aiVector3D> positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    const std::vector<unsigned> corners = {0, 1, 2, 2, 1, 3};
    std::vector<aiVector3D> normals = {{0, 0, 0}, {0, 0, 3}, {NAN, 0, 0}, {0, 0.6f, 0.8f}};
    ASSERT_TRUE(GxGltfSanitizer::repairNormals(positions, corners, normals));
    const aiVector3D expected[] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0.6f, 0.8f}};
    for (int v = 0; v < 4; ++v) {
        EXPECT_NEAR(normals[v].x, expected[v].x, 1e-6f) << v;
        EXPECT_NEAR(normals[v].y, expected[v].y, 1e-6f) << v;
        EXPECT_NEAR(normals[v].z, expected[v].z, 1e-6f) << v;
    }
    std::vector<aiVector3D> none(4, aiVector3D(0, 0, 0));
    EXPECT_FALSE(GxGltfSanitizer::repairNormals(positions, corners, none));
}

TEST(GltfTransforms, NonFiniteTransformIsRefusedAndNothingWritten) {
    GxAutoPtr<GxGroup> root = group("root", GxMatrix4f());
    GxMatrix4f broken = GxMatrix4f::translation(1, 2, 3);
    broken(3, 1) = NAN;
    auto bad = group("bad", broken);
    bad->addChild(gxtest::makeQuad(0, 0, 1, 1).get());
    root->addChild(bad.get());
    for (const char* file : {"nan.glb", "nan.obj"}) {
        ScratchFolder folder;
        EXPECT_EQ(GxModelWriter().write(*root, folder.file(file)), 0u);
        EXPECT_NE(GxErrorState::last().message.find("non-finite transform (at node 'bad')"),
                  std::string::npos)
            << GxErrorState::last().message;
        EXPECT_TRUE(folder.entries().empty());
    }
}

// Small models that reach the writer's different paths.
std::vector<std::pair<std::string, GxAutoPtr<GxNode>>> proceduralModels() {
    std::vector<std::pair<std::string, GxAutoPtr<GxNode>>> models;
    models.emplace_back("rig", GxAutoPtr<GxNode>(makeRig().get()));
    models.emplace_back("quad", GxAutoPtr<GxNode>(gxtest::makeQuad(-1, -1, 1, 1).get()));
    GxAutoPtr<GxLOD> lod(new GxLOD);
    lod->addChild(gxtest::makeBoxShape(GxBox3f(0, 0, 0, 1, 1, 1)).get());
    lod->addChild(gxtest::makeQuad(0, 0, 1, 1).get());
    models.emplace_back("lod", GxAutoPtr<GxNode>(lod.get()));
    models.emplace_back("outOfRange", GxAutoPtr<GxNode>(makeOutOfRangeStrip().get()));
    GxAutoPtr<GxGroup> noNormals = group("zeroNormals", GxMatrix4f());
    GxAutoPtr<GxTriStripSet> flat(
        new GxTriStripSet(GxVertexShape::PerVertex, GxVertexShape::NoBind, GxVertexShape::NoBind));
    const float v[] = {0, 1, 0, 0, 0, 0, 1, 1, 0}, zero[9] = {};
    flat->addPrimitive(GxStrideIter(v, 3), GxStrideIter(zero, 3), GxStrideIter(), GxStrideIter());
    noNormals->addChild(flat.get());
    models.emplace_back("zeroNormals", GxAutoPtr<GxNode>(noNormals.get()));
    return models;
}

TEST(GltfValidity, ProceduralModelsPassTheValidator) {
    ScratchFolder folder;
    std::vector<std::string> files;
    for (const auto& [name, model] : proceduralModels())
        for (const char* ext : {".gltf", ".glb"}) {
            files.push_back(folder.file(name + ext));
            ASSERT_TRUE(GxModelWriter().write(*model, files.back()))
                << GxErrorState::last().toString();
        }
    EXPECT_VALID_GLTF(files);
}

// A quad with texture coordinates below a 2 x 3 texture: the image goes into the file as
// an embedded PNG (rows top down), the material shows it unlit, and the file is valid.
TEST(GltfValidity, TexturesAreEmbeddedAsPng) {
    ScratchFolder folder;
    GxAutoPtr<GxTriStripSet> quad(
        new GxTriStripSet(GxVertexShape::NoBind, GxVertexShape::PerVertex));
    const float v[12] = {0, 1, 0, 0, 0, 0, 1, 1, 0, 1, 0, 0};
    const float st[8] = {0, 1, 0, 0, 1, 1, 1, 0};
    ASSERT_TRUE(quad->addPrimitive(GxStrideIter(v, 4, 3), GxStrideIter(), GxStrideIter(),
                                   GxStrideIter(st, 4, 2)));
    GxAutoPtr<GxTexture> texture(new GxTexture());
    const std::uint8_t grey[4] = {10, 20, 30, 255};
    ASSERT_TRUE(texture->setSize(2, 3, grey));
    texture->pixels()[0] = 250;  // red in the bottom row's first pixel
    quad->appendAttribute(texture.get());
    GxAutoPtr<GxGroup> root = group("textured", GxMatrix4f());
    root->addChild(quad.get());

    std::vector<std::string> files;
    for (const char* ext : {".glb", ".gltf"}) {
        files.push_back(folder.file(std::string("textured") + ext));
        ASSERT_TRUE(GxModelWriter().write(*root, files.back())) << GxErrorState::last().toString();
    }
    EXPECT_VALID_GLTF(files);
    const std::string glb = gxtest::readBytes(files[0]);
    EXPECT_NE(glb.find("baseColorTexture"), std::string::npos);
    EXPECT_NE(glb.find("KHR_materials_unlit"), std::string::npos);
    const std::size_t at = glb.find("\x89PNG");
    ASSERT_NE(at, std::string::npos);
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgba;
    ASSERT_TRUE(GxPngFile::decode(reinterpret_cast<const std::uint8_t*>(glb.data()) + at,
                                  glb.size() - at, w, h, rgba))
        << GxErrorState::last().toString();
    ASSERT_EQ(w, 2);
    ASSERT_EQ(h, 3);
    EXPECT_EQ(rgba[4 * 2 * 2], 250);  // the picture's last row holds the texture's first
    EXPECT_EQ(rgba[0], 10);
}

// Models from the assimp test set (Debian's assimp-testmodels) that once gave invalid
// files: sheared node matrices, colours and material values out of range, zero normals.
TEST(GltfValidity, CorpusModelsRoundTripValidly) {
    const std::vector<std::string> models = {
        "ASE/MotionCaptureROM.ase", "Q3D/WusonOrange.q3s", "BLEND/BlenderDefault_250.blend",
        "FBX/maxPbrMaterial_specGloss.fbx", "glTF2/BoxBadNormals-glTF-Binary/BoxBadNormals.glb"};
    ScratchFolder folder;
    std::vector<std::string> files;
    for (const std::string& model : models) {
        const std::string source = kCorpus + "/" + model;
        if (!std::filesystem::exists(source)) continue;
        SCOPED_TRACE(model);
        GxAutoPtr<GxGroup> in = readBack(source);
        ASSERT_TRUE(in);
        const std::string stem = std::filesystem::path(model).stem().string();
        for (const char* ext : {".gltf", ".glb"}) {
            files.push_back(folder.file(stem + ext));
            ASSERT_TRUE(GxModelWriter().write(*in, files.back()))
                << GxErrorState::last().toString();
            GxAutoPtr<GxGroup> back = readBack(files.back());
            ASSERT_TRUE(back);
            EXPECT_TRUE(sameTrianglesWithin(worldTriangles(*in), worldTriangles(*back), 1e-3f));
        }
    }
    if (files.empty()) GTEST_SKIP() << "assimp test models not installed under " << kCorpus;
    EXPECT_VALID_GLTF(files);
}

TEST(GltfValidity, ValidatorReportsAnInvalidFile) {
    // The validator run must be able to fail: a glTF whose accessor points past its buffer.
    ScratchFolder folder;
    const std::string bad = folder.write(
        "bad.gltf",
        R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":4,"uri":"data:application/octet-stream;base64,AAAAAA=="}],)"
        R"("bufferViews":[{"buffer":0,"byteLength":4}],)"
        R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[0,0,0]}],)"
        R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],"nodes":[{"mesh":0}],"scenes":[{"nodes":[0]}],"scene":0})");
    const ValidatorRun run = runValidator({bad});
    if (run.status == 2)
        GTEST_SKIP() << "glTF validator unavailable (needs Node.js and npm): " << run.output;
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("ACCESSOR_TOO_LONG"), std::string::npos) << run.output;
}

}  // namespace
