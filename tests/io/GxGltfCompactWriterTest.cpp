// Compact glTF: quantized vertices that pass the validator and read back in place, shared
// meshes kept, and level-of-detail nodes written as MSFT_lod switches.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "io/GxGltfCompactWriter.h"
#include "io/GxGltfValidatorRun.h"
#include "io/GxModelReader.h"
#include "support/GxTestFiles.h"
#include "support/GxTestShapes.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxLOD.h"
#include "toolkit/GxSurfaceDistance.h"

using gxtest::Compare;
using gxtest::ScratchFolder;
using gxtest::worldTriangles;

namespace {

// Always appends a transform, even for an identity matrix, so every group made here carries one.
GxAutoPtr<GxGroup> placed(const char* name, const GxMatrix4f& m) {
    GxAutoPtr<GxGroup> g(new GxGroup);
    g->setName(name);
    g->appendAttribute(GxAutoPtr<GxXform>(new GxXform(m)).get());
    return g;
}

// root -> turned [rotation, move] -> box (red) + ball ; grown [scale 3] -> ball (shared).
GxAutoPtr<GxGroup> makeAssembly() {
    GxAutoPtr<GxGroup> root(new GxGroup);
    root->setName("assembly");
    auto ball = gxtest::makeSphereShape(1.0f, 24, 48);
    auto box = gxtest::makeBoxShape(GxBox3f(0, 0, 0, 2, 1, 0.5f));
    box->appendAttribute(gxtest::makeMaterial(0.8f, 0.1f, 0.1f).get());
    auto turned = placed("turned", GxMatrix4f::rotation(GxVec3f(0, 0, 1), 0.7f) *
                                       GxMatrix4f::translation(10, -2, 1));
    turned->addChild(box.get());
    turned->addChild(ball.get());
    auto grown = placed("grown", GxMatrix4f::scaling(3, 3, 3));
    // The same ball node sits below both turned and grown.
    grown->addChild(ball.get());
    root->addChild(turned.get());
    root->addChild(grown.get());
    return root;
}

// Records a failure but still returns, holding null, so callers check the result with ASSERT_TRUE.
GxAutoPtr<GxGroup> readBack(const std::string& path) {
    GxGroup* out = nullptr;
    EXPECT_TRUE(GxModelReader().read(path, out)) << GxErrorState::last().toString();
    return GxAutoPtr<GxGroup>::adopt(out);
}

std::size_t fileSize(const std::string& path) { return gxtest::readBytes(path).size(); }

struct Arrays {
    std::vector<float> positions;
    std::vector<int> indices;
};

// Gives each corner its own position with no sharing, so two triangles yield 18 floats and the
// indices 0 to 5 in order.
Arrays asArrays(const std::vector<gxtest::WorldTriangle>& triangles) {
    Arrays a;
    for (const auto& t : triangles)
        for (const auto& c : t.corner) {
            a.indices.push_back(int(a.positions.size() / 3));
            a.positions.insert(a.positions.end(), {c.position[0], c.position[1], c.position[2]});
        }
    return a;
}

}  // namespace

TEST(GltfCompactWriter, QuantizedGlbIsValidSmallerAndReadsBackInPlace) {
    ScratchFolder scratch;
    auto model = makeAssembly();
    // Unnamed groups without a transform, one empty and one holding a shape: nodes all the same.
    model->addChild(GxAutoPtr<GxGroup>(new GxGroup).get());
    GxAutoPtr<GxGroup> unnamed(new GxGroup);
    unnamed->addChild(gxtest::makeBoxShape(GxBox3f(0, 0, 0, 1, 1, 1)).get());
    model->addChild(unnamed.get());
    const std::string plain = scratch.file("plain.glb"), packed = scratch.file("packed.glb");
    GxGltfCompactWriter writer;
    ASSERT_TRUE(writer.write(*model, plain)) << GxErrorState::last().toString();
    writer.setQuantize(true);
    ASSERT_TRUE(writer.write(*model, packed)) << GxErrorState::last().toString();
    EXPECT_EQ(writer.writtenMeshes(), 3)
        << "the ball below 'grown' and the unnamed group's box are meshes of their own";
    // Integer arithmetic: a 100000-byte plain file allows the packed one at most 69999 bytes.
    EXPECT_LT(fileSize(packed), fileSize(plain) * 7 / 10) << "vertices take half, indices stay";
    const std::string bytes = gxtest::readBytes(packed);
    EXPECT_NE(bytes.find("\"extensionsRequired\":[\"KHR_mesh_quantization\"]"), std::string::npos);
    // The search covers the whole file, binary chunk included, so no JSON null may appear anywhere
    // in it.
    EXPECT_EQ(bytes.find("null"), std::string::npos) << "every node is an object";

    auto back = readBack(packed);
    ASSERT_TRUE(back);
    // Every triangle back in place within a 16-bit step of the largest mesh box (the
    // turned box and ball, about 12 wide), with unit normals.
    const auto before = worldTriangles(*model), after = worldTriangles(*back);
    // The triangle counts must match first, because the distance check below compares the two
    // surfaces only as wholes.
    ASSERT_EQ(after.size(), before.size());
    const Arrays a = asArrays(before), b = asArrays(after);
    GxSurfaceDistanceResult d;
    // Each array holds three unshared corners per triangle, hence 3 × size vertices.
    ASSERT_TRUE(GxSurfaceDistance().evaluate(
        a.positions.data(), int(3 * before.size()), a.indices.data(), int(before.size()),
        b.positions.data(), int(3 * after.size()), b.indices.data(), int(after.size()), d));
    // 12 / 65535 ≈ 1.83e-4, one 16-bit step across a 12-unit extent.
    EXPECT_LT(d.hausdorff, 12.0f / 65535.0f);
    // The quantized indices are strips; every triangle keeps its winding (its normals on
    // the side its corners turn to) and the joins' degenerate triangles are not read back.
    EXPECT_NE(bytes.find("\"mode\":5"), std::string::npos);
    int turnedOver = 0;
    for (const auto& t : after) {
        const GxVec3f& p0 = t.corner[0].position;
        const GxVec3f facing = (t.corner[1].position - p0).cross(t.corner[2].position - p0);
        for (const auto& c : t.corner) {
            EXPECT_NEAR(c.normal.length(), 1.0f, 0.02f);
            // Using <= 0 also counts degenerate triangles, whose cross product is zero, so any
            // join triangle that is read back makes the count non-zero.
            if (facing.dot(c.normal) <= 0.0f) ++turnedOver;
        }
    }
    EXPECT_EQ(turnedOver, 0);
    // Comes last because the macro may skip the test, and a skip returns before anything after it
    // runs.
    EXPECT_VALID_GLTF((std::vector<std::string>{plain, packed}));
}

TEST(GltfCompactWriter, LodNodesBecomeMsftLodSwitchesFinestFirst) {
    ScratchFolder scratch;
    auto fine = gxtest::makeSphereShape(1.0f, 16, 32);
    auto coarse = gxtest::makeSphereShape(1.0f, 4, 8);
    GxAutoPtr<GxLOD> lod(new GxLOD);
    lod->setName("ball");
    lod->addChild(fine.get());
    lod->addChild(coarse.get());
    // Placed twice: both placements share the levels' meshes.
    auto root = placed("root", GxMatrix4f::translation(1, 2, 3));
    root->addChild(lod.get());
    auto again = placed("again", GxMatrix4f::translation(5, 0, 0));
    again->addChild(lod.get());
    root->addChild(again.get());
    // The float path and the quantized path must both write the same switch and the same two
    // meshes.
    for (bool quantize : {false, true}) {
        SCOPED_TRACE(quantize);
        const std::string path = scratch.file(quantize ? "q.glb" : "f.glb");
        GxGltfCompactWriter writer;
        writer.setQuantize(quantize);
        // The first coverage, 0.3, is the value the search below expects at the start of
        // MSFT_screencoverage.
        writer.setScreenCoverage({0.3f, 0.0f});
        ASSERT_TRUE(writer.write(*root, path)) << GxErrorState::last().toString();
        // Two meshes, one for each level, even though the LOD node is placed twice.
        EXPECT_EQ(writer.writtenMeshes(), 2);
        const std::string bytes = gxtest::readBytes(path);
        EXPECT_NE(bytes.find("\"MSFT_lod\":{\"ids\":["), std::string::npos);
        EXPECT_NE(bytes.find("\"MSFT_screencoverage\":[0.3"), std::string::npos);
        // The search is limited to the text from extensionsUsed up to its first ']', so MSFT_lod
        // has to be listed there and not only inside a node.
        const std::size_t used = bytes.find("\"extensionsUsed\":[");
        ASSERT_NE(used, std::string::npos);
        EXPECT_NE(bytes.substr(used, bytes.find(']', used) - used).find("MSFT_lod"),
                  std::string::npos);
        // A reader without the extension sees the finest level in place.
        auto back = readBack(path);
        ASSERT_TRUE(back);
        // The expected tree puts the fine sphere, the LOD's first child, in place of the LOD node
        // under the same two placements.
        auto expected = placed("root", GxMatrix4f::translation(1, 2, 3));
        expected->addChild(fine.get());
        auto expectedAgain = placed("again", GxMatrix4f::translation(5, 0, 0));
        expectedAgain->addChild(fine.get());
        expected->addChild(expectedAgain.get());
        EXPECT_TRUE(gxtest::sameTriangles(worldTriangles(*expected), worldTriangles(*back),
                                          Compare(), 1e-3f));
        EXPECT_VALID_GLTF((std::vector<std::string>{path}));
    }
}

TEST(GltfCompactWriter, RefusesWhatItCannotWrite) {
    ScratchFolder scratch;
    GxAutoPtr<GxGroup> empty(new GxGroup);
    auto model = makeAssembly();
    // One writer is reused for all the cases, and each case's failure is checked through
    // GxErrorState::last().
    GxGltfCompactWriter writer;
    const struct {
        const GxNode* node;
        std::string path;
        const char* message;
    } cases[] = {
        {empty.get(), scratch.file("empty.glb"), "nothing to write"},
        {model.get(), scratch.file("model.obj"), "unsupported output format"},
        {model.get(), scratch.file("missing/model.glb"), "does not exist"},
    };
    // The cases are an empty group, an extension the writer does not handle, and a folder that
    // does not exist.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_FALSE(writer.write(*c.node, c.path));
        EXPECT_NE(GxErrorState::last().message.find(c.message), std::string::npos)
            << GxErrorState::last().message;
    }
    // None of the failed writes may leave a file behind in scratch, and the missing folder must
    // not be created either.
    EXPECT_TRUE(scratch.entries().empty()) << "nothing left behind";
}
