// Reading and writing model files: round trips through each format, the matrix
// convention against a file written by hand, shared meshes, and every kind of bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "io/GxModelReader.h"
#include "io/GxModelWriter.h"
#include "support/GxTestFiles.h"
#include "support/GxTestShapes.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxLOD.h"
#include "toolkit/GxMaterial.h"
#include "toolkit/GxPlatform.h"
#include "toolkit/GxTriStripSet.h"
#include "toolkit/GxXform.h"

using gxtest::Compare;
using gxtest::ScratchFolder;
using gxtest::worldTriangles;

namespace {

// A quarter turn in radians, as a float, for the rotations below.
constexpr float kHalfPi = 1.57079632679f;

// One strip of four triangles over [0,2] x [0,1] whose six vertices all carry different
// normals, colours and texture coordinates.
GxAutoPtr<GxTriStripSet> makePanel() {
    // All three attribute kinds are bound per vertex, so each of the six vertices keeps its own
    // normal, colour and texture coordinate.
    GxAutoPtr<GxTriStripSet> s(new GxTriStripSet(GxVertexShape::PerVertex, GxVertexShape::PerVertex,
                                                 GxVertexShape::PerVertex));
    std::vector<float> v, n, c, t;
    for (int i = 0; i < 6; ++i) {
        // Vertices go in zigzag order: i = 0..5 gives (0,1), (0,0), (1,1), (1,0), (2,1), (2,0).
        // Each consecutive triple is one of the strip's four triangles.
        const float x = float(i / 2), y = float(1 - i % 2);
        // Only the x part varies, from 0 to 0.5 before normalizing, so no two normals are equal.
        GxVec3f normal(0.1f * i, 0.05f, 1.0f);
        normal.normalize();
        v.insert(v.end(), {x, y, 0.0f});
        n.insert(n.end(), {normal[0], normal[1], normal[2]});
        // Colours run from (0, 1, 0.5) at i = 0 to (1, 0, 0.5) at i = 5.
        c.insert(c.end(), {i / 5.0f, 1.0f - i / 5.0f, 0.5f});
        // u = x / 2 maps x in [0,2] to [0,1]. Texture coordinates take two floats per vertex,
        // while the other arrays take three.
        t.insert(t.end(), {x / 2.0f, y});
    }
    // Every array holds six vertices; only the texture iterator gets the extra argument 2.
    s->addPrimitive(GxStrideIter(v.data(), 6), GxStrideIter(n.data(), 6), GxStrideIter(c.data(), 6),
                    GxStrideIter(t.data(), 6, 2));
    // findNamed looks for this name after a round trip.
    s->setName("panel");
    return s;
}

// Sets every material component, so formats that keep them all can be checked against a second
// call with the same arguments.
GxAutoPtr<GxMaterial> makeFullMaterial(const GxVec4f& diffuse, float shininess) {
    GxAutoPtr<GxMaterial> m(new GxMaterial(diffuse));
    m->setAmbient(GxVec4f(0.1f, 0.15f, 0.2f, 1.0f));
    m->setSpecular(GxVec4f(0.5f, 0.4f, 0.3f, 1.0f));
    m->setEmissive(GxVec4f(0.05f, 0.0f, 0.1f, 1.0f));
    m->setShininess(shininess);
    return m;
}

// Appends a transform only when placement is not the identity, so an identity group carries no
// transform attribute. The material, when given, goes after the transform.
GxAutoPtr<GxGroup> makeGroup(const char* name, const GxMatrix4f& placement,
                             GxMaterial* material = nullptr) {
    GxAutoPtr<GxGroup> g(new GxGroup);
    g->setName(name);
    if (!placement.isIdentity())
        g->appendAttribute(GxAutoPtr<GxXform>(new GxXform(placement)).get());
    if (material) g->appendAttribute(material);
    return g;
}

// The round-trip test compares the reread local matrix of node right against this same value.
const GxMatrix4f kRightPlacement =
    GxMatrix4f::rotation(GxVec3f(0, 0, 1), kHalfPi) * GxMatrix4f::translation(0, 3, 0);

// assembly
//   left   (moved +5 x, red)    -> plate: a plain quad
//   right  (turned, moved, blue)
//     inner (raised +2 z)       -> panel: normals, colours, texture coordinates
GxAutoPtr<GxGroup> makeAssembly() {
    GxAutoPtr<GxGroup> root = makeGroup("assembly", GxMatrix4f());
    auto red = makeFullMaterial(GxVec4f(0.8f, 0.1f, 0.1f, 1.0f), 32.0f);
    // An alpha of 0.5 makes the diffuse colour half transparent.
    auto blue = makeFullMaterial(GxVec4f(0.1f, 0.2f, 0.9f, 0.5f), 8.0f);  // half transparent
    auto left = makeGroup("left", GxMatrix4f::translation(5, 0, 0), red.get());
    auto plate = gxtest::makeQuad(0, 0, 1, 1);
    plate->setName("plate");
    left->addChild(plate.get());
    auto right = makeGroup("right", kRightPlacement, blue.get());
    auto inner = makeGroup("inner", GxMatrix4f::translation(0, 0, 2));
    inner->addChild(makePanel().get());
    right->addChild(inner.get());
    root->addChild(left.get());
    root->addChild(right.get());
    return root;
}

// Uses the caller's reader when one is given, so its counters can be checked afterwards; otherwise
// it uses a local one. On failure it records a non-fatal failure with the error text and returns
// an empty pointer.
GxAutoPtr<GxGroup> readModel(const std::string& path, GxModelReader* with = nullptr) {
    GxModelReader reader;
    GxGroup* out = nullptr;
    GxErrorState::clear();
    if (!(with ? *with : reader).read(path, out)) {
        ADD_FAILURE() << "reading " << path << ": " << GxErrorState::last().toString();
        return {};
    }
    return GxAutoPtr<GxGroup>::adopt(out);
}

// On failure, ASSERT_TRUE here returns only from this helper. The calling test goes on, and its
// later read then fails.
void writeModel(const GxNode& node, const std::string& path) {
    GxModelWriter writer;
    ASSERT_TRUE(writer.write(node, path)) << GxErrorState::last().toString();
}

// Walks pre-order and depth-first, the node itself before its children in order, and returns the
// first node whose name matches exactly.
const GxNode* findNamed(const GxNode& node, const std::string& name) {
    if (node.name() == name) return &node;
    for (int i = 0; i < node.numChildren(); ++i)
        if (const GxNode* found = findNamed(*node.child(i), name)) return found;
    return nullptr;
}

// Does the same walk as findNamed, but matches on ShapeFlag instead of the name.
const GxNode* findShape(const GxNode& node) {
    if (node.flags() & GxNode::ShapeFlag) return &node;
    for (int i = 0; i < node.numChildren(); ++i)
        if (const GxNode* found = findShape(*node.child(i))) return found;
    return nullptr;
}

// The materials that apply to shapes, innermost first on each path.
const GxMaterial* materialAbove(const GxNode& shape) {
    // Climbs through the first parent only, so for a shape shared by several groups the other
    // paths are never searched. Within each node, later attributes are tried before earlier ones.
    for (const GxNode* n = &shape; n; n = n->numParents() ? n->parent(0) : nullptr)
        for (int i = n->numAttributes() - 1; i >= 0; --i)
            if (n->attribute(i)->isOfType(GxMaterial::classTypeID()))
                return static_cast<GxMaterial*>(n->attribute(i));
    return nullptr;
}

// Compares all sixteen stored entries, each within 1e-5. A matrix with a translation that came
// back transposed would fail.
bool nearMatrix(const GxMatrix4f& a, const GxMatrix4f& b) {
    for (int i = 0; i < 16; ++i)
        if (std::fabs(a.data()[i] - b.data()[i]) > 1e-5f) return false;
    return true;
}

// Compares RGBA within 1e-4 per component, alpha included.
bool nearColour(const GxVec4f& a, const GxVec4f& b) {
    for (int i = 0; i < 4; ++i)
        if (std::fabs(a[i] - b[i]) > 1e-4f) return false;
    return true;
}

// What each format keeps of the assembly.
struct FormatCase {
    const char* file;
    bool hierarchy;  // node names and transforms
    bool colours;  // vertex colours
    bool fullMaterial;  // ambient, specular, emissive and shininess besides the diffuse colour
    bool addsNormals;  // the exporter gives shapes without normals smooth ones
};

class ModelRoundTrip : public ::testing::TestWithParam<FormatCase> {};

// Writes the assembly, reads it back and compares world-space triangles. It then checks what each
// format keeps: the hierarchy, vertex colours and full materials.
TEST_P(ModelRoundTrip, KeepsGeometryAttributesAndMaterials) {
    const FormatCase& format = GetParam();
    ScratchFolder folder;
    GxAutoPtr<GxGroup> model = makeAssembly();
    writeModel(*model, folder.file(format.file));
    GxAutoPtr<GxGroup> back = readModel(folder.file(format.file));
    ASSERT_TRUE(back);

    Compare what;
    // Normals, texture coordinates and diffuse colour are compared for every format. Colours are
    // compared only where the format keeps them, and normals only where the source had them when
    // the exporter adds its own.
    what.normals = what.texCoords = what.diffuse = true;
    what.colours = format.colours;
    what.normalsWhereGiven = format.addsNormals;
    EXPECT_TRUE(gxtest::sameTriangles(worldTriangles(*model), worldTriangles(*back), what));

    const GxNode* panel = findShape(*findNamed(*back, "panel"));
    ASSERT_NE(panel, nullptr);
    const auto& shape = static_cast<const GxVertexShape&>(*panel);
    // The bindings must come back per vertex, not collapsed to a coarser binding.
    EXPECT_EQ(shape.normalBinding(), GxVertexShape::PerVertex);
    EXPECT_EQ(shape.texCoordBinding(), GxVertexShape::PerVertex);
    EXPECT_EQ(shape.colorBinding(),
              format.colours ? GxVertexShape::PerVertex : GxVertexShape::NoBind);
    // The panel's four triangles share their edges and attributes: one strip again.
    EXPECT_EQ(shape.numPrimitives(), 1);

    // This is checked only for formats that keep node names and transforms; in this suite that
    // means glTF and GLB.
    if (format.hierarchy) {
        const GxNode* inner = findNamed(*back, "inner");
        const GxNode* right = findNamed(*back, "right");
        ASSERT_TRUE(inner && right);
        EXPECT_TRUE(nearMatrix(inner->localMatrix(), GxMatrix4f::translation(0, 0, 2)));
        EXPECT_TRUE(nearMatrix(right->localMatrix(), kRightPlacement));
        // The reread inner node must hang under the reread right node, not be flattened beside it.
        EXPECT_EQ(inner->numParents() ? inner->parent(0) : nullptr, right);
    }
    if (format.fullMaterial) {
        // The red material sits on group left, not on the plate, so materialAbove has to climb one
        // level to find it.
        const GxMaterial* red = materialAbove(*findShape(*findNamed(*back, "plate")));
        ASSERT_NE(red, nullptr);
        // A fresh material from the same call supplies the expected values.
        const GxAutoPtr<GxMaterial> expected =
            makeFullMaterial(GxVec4f(0.8f, 0.1f, 0.1f, 1.0f), 32.0f);
        EXPECT_TRUE(nearColour(red->ambient(), expected->ambient()));
        EXPECT_TRUE(nearColour(red->specular(), expected->specular()));
        EXPECT_TRUE(nearColour(red->emissive(), expected->emissive()));
        EXPECT_FLOAT_EQ(red->shininess(), expected->shininess());
    }
}

// OBJ is the only format here that keeps the full material and adds normals; glTF and GLB keep the
// hierarchy.
INSTANTIATE_TEST_SUITE_P(Formats, ModelRoundTrip,
                         ::testing::Values(FormatCase{"model.gltf", true, true, false, false},
                                           FormatCase{"model.glb", true, true, false, false},
                                           FormatCase{"model.obj", false, true, true, true}),
                         [](const auto& info) {
                             // Each test is named by the extension after the first dot: model.glb
                             // gives glb.
                             std::string name = info.param.file;
                             return name.substr(name.find('.') + 1);
                         });

// PLY and STL hold no transforms: the writer places every vertex in world space, and a
// mirror must not turn the faces inside out.
TEST(ModelGeometryFormats, PlaceTrianglesInWorldSpaceAndKeepThemFacingOut) {
    GxAutoPtr<GxGroup> model = makeAssembly();
    // Scaling x by -1 and then moving by -10 in x takes the box's x range [0,1] to [-1,0] and then
    // to [-11,-10], the range of mirroredBox below.
    auto mirrored =
        makeGroup("mirrored", GxMatrix4f::scaling(-1, 1, 1) * GxMatrix4f::translation(-10, 0, 0));
    // The mirror has a negative determinant, so a writer that copied the winding unchanged would
    // turn this box's faces inward.
    mirrored->addChild(gxtest::makeBoxShape(GxBox3f(0, 0, 0, 1, 2, 3)).get());
    model->addChild(mirrored.get());
    const GxBox3f mirroredBox(-11, 0, 0, -10, 2, 3);

    for (const char* file : {"model.ply", "model.stl"}) {
        SCOPED_TRACE(file);
        ScratchFolder folder;
        writeModel(*model, folder.file(file));
        GxAutoPtr<GxGroup> back = readModel(folder.file(file));
        ASSERT_TRUE(back);
        const auto triangles = worldTriangles(*back);
        EXPECT_TRUE(gxtest::sameTriangles(worldTriangles(*model), triangles, Compare()));
        int boxFaces = 0;
        for (const auto& t : triangles) {
            const GxVec3f& a = t.corner[0].position;
            // Only triangles whose first corner lies in the mirrored box's range are judged for
            // facing.
            if (!mirroredBox.contains(a)) continue;
            ++boxFaces;
            // The cross product of two edges points to the side from which the corners run
            // counter-clockwise.
            const GxVec3f facing = (t.corner[1].position - a).cross(t.corner[2].position - a);
            // For a box, the vector from its centre to a face triangle's centroid points out of
            // the box, so a positive dot product below means the face looks outward.
            const GxVec3f outward =
                (a + t.corner[1].position + t.corner[2].position) * (1.0f / 3.0f) -
                mirroredBox.center();
            EXPECT_GT(facing.dot(outward), 0.0f);
        }
        // The box has six faces of two triangles each.
        EXPECT_EQ(boxFaces, 12);
    }
}

// A glTF file written by hand: node "turned" rotates a quarter turn about z (a quaternion)
// and then moves by +10 x; node "scaled" has a column-major matrix that doubles and moves
// by +5 y. Both use mesh 0, one triangle (1,0,0) (0,1,0) (0,0,0).
std::string handWrittenGltf(const std::string& bufferName) {
    // The quaternion [0, 0, 0.70710678, 0.70710678] is a quarter turn about z. In the column-major
    // matrix, the last four numbers 0,5,0,1 form the fourth column, which is the translation. The
    // buffer's 36 bytes hold nine floats.
    return R"({
  "asset": {"version": "2.0"},
  "scene": 0,
  "scenes": [{"nodes": [0]}],
  "nodes": [
    {"name": "top", "children": [1, 2]},
    {"name": "turned", "mesh": 0, "rotation": [0, 0, 0.70710678, 0.70710678], "translation": [10, 0, 0]},
    {"name": "scaled", "mesh": 0, "matrix": [2,0,0,0, 0,2,0,0, 0,0,2,0, 0,5,0,1]}
  ],
  "meshes": [{"name": "triangle", "primitives": [{"attributes": {"POSITION": 0}}]}],
  "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                 "min": [0, 0, 0], "max": [1, 1, 0]}],
  "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36}],
  "buffers": [{"uri": ")" +
           bufferName + R"(", "byteLength": 36}]
})";
}

// Nine floats make 36 bytes, which matches byteLength in handWrittenGltf.
std::string triangleBuffer() {
    const float p[9] = {1, 0, 0, 0, 1, 0, 0, 0, 0};
    return std::string(reinterpret_cast<const char*>(p), sizeof p);
}

TEST(ModelTransforms, ColumnVectorMatricesArriveAsRowVectorTransforms) {
    ScratchFolder folder;
    folder.write("triangle.bin", triangleBuffer());
    GxAutoPtr<GxGroup> model = readModel(folder.write("two.gltf", handWrittenGltf("triangle.bin")));
    ASSERT_TRUE(model);

    // Row vectors: the translation sits in row 3 of the stored matrix.
    const GxNode* turned = findNamed(*model, "turned");
    ASSERT_NE(turned, nullptr);
    const GxMatrix4f m = turned->localMatrix();
    // m(3,0) is row 3, column 0, and holds the x translation 10. m(0,3) must stay 0; with the
    // column-vector layout it would hold the translation instead.
    EXPECT_NEAR(m(3, 0), 10.0f, 1e-6f);
    EXPECT_NEAR(m(0, 3), 0.0f, 1e-6f);

    // Worked values: the quarter turn maps (1,0,0) to (0,1,0) and (0,1,0) to (-1,0,0), and adding
    // 10 in x gives the first row. Doubling and then adding 5 in y gives (2,5,0), (0,7,0) and
    // (0,5,0).
    GxVec3f expected[2][3] = {{{10, 1, 0}, {9, 0, 0}, {10, 0, 0}},
                              {{2, 5, 0}, {0, 7, 0}, {0, 5, 0}}};
    const auto triangles = worldTriangles(*model);
    ASSERT_EQ(triangles.size(), 2u);
    int matched = 0;
    // Each reread triangle is tried against both expected ones, with corners in any order. A
    // pairing counts only when all three corners are within 1e-5 of an expected corner.
    for (const auto& t : triangles)
        for (auto& e : expected) {
            int same = 0;
            for (const GxVec3f& want : e)
                for (const auto& c : t.corner)
                    if ((c.position - want).length() < 1e-5f) ++same;
            if (same == 3) ++matched;
        }
    // Exactly two of the four pairings must match, so each triangle lands in one placement.
    EXPECT_EQ(matched, 2);

    // Both nodes use one mesh: it is read once and hangs under both.
    const GxNode* shape = findShape(*turned);
    ASSERT_NE(shape, nullptr);
    // There is one shape with two parents, turned and scaled, rather than two copies.
    EXPECT_EQ(shape->numParents(), 2);
    EXPECT_EQ(shape, findShape(*findNamed(*model, "scaled")));
}

TEST(ModelTransforms, NonFiniteTransformIsRefused) {
    ScratchFolder folder;
    folder.write("triangle.bin", triangleBuffer());
    std::string text = handWrittenGltf("triangle.bin");
    // This is the exact matrix text from handWrittenGltf; text.find relies on it appearing
    // verbatim.
    const std::string finite = "[2,0,0,0, 0,2,0,0, 0,0,2,0, 0,5,0,1]";
    // 5e39 is larger than the largest float, about 3.4e38, so the y translation is non-finite once
    // read as a float.
    text.replace(text.find(finite), finite.size(),
                 "[2,0,0,0, 0,2,0,0, 0,0,2,0, 0,5e39,0,1]");  // beyond float
    GxModelReader reader;
    GxGroup* out = nullptr;
    // read returns an unsigned result, and 0 means failure.
    EXPECT_EQ(reader.read(folder.write("overflow.gltf", text), out), 0u);
    EXPECT_EQ(out, nullptr);
    EXPECT_NE(GxErrorState::last().message.find("non-finite transform on node 'scaled'"),
              std::string::npos)
        << GxErrorState::last().message;
}

TEST(ModelTransforms, SharedShapeIsWrittenOnceAndStaysShared) {
    GxAutoPtr<GxGroup> root = makeGroup("root", GxMatrix4f());
    auto part = gxtest::makeBoxShape(GxBox3f(0, 0, 0, 1, 1, 1));
    auto material = gxtest::makeMaterial(0.2f, 0.7f, 0.3f);
    // The material sits on the shared shape itself, not on the placement groups.
    part->appendAttribute(material.get());
    // Three groups turn about x by 0, 0.3 and 0.6 radians and move by 0, 3 and 6 in x. All of them
    // hold the same part.
    for (int i = 0; i < 3; ++i) {
        auto place = makeGroup(("place" + std::to_string(i)).c_str(),
                               GxMatrix4f::rotation(GxVec3f(1, 0, 0), 0.3f * i) *
                                   GxMatrix4f::translation(3.0f * i, 0, 0));
        place->addChild(part.get());
        root->addChild(place.get());
    }
    for (const char* file : {"shared.gltf", "shared.glb"}) {
        SCOPED_TRACE(file);
        ScratchFolder folder;
        GxModelWriter writer;
        ASSERT_TRUE(writer.write(*root, folder.file(file)));
        // The writer must report one mesh and 12 triangles: the box counted once, not 36 for three
        // placements.
        EXPECT_EQ(writer.writtenMeshes(), 1);
        EXPECT_EQ(writer.writtenTriangles(), 12);
        GxAutoPtr<GxGroup> back = readModel(folder.file(file));
        ASSERT_TRUE(back);
        const GxNode* shape = findShape(*back);
        ASSERT_NE(shape, nullptr);
        // The reread shape must again hang under all three placement groups.
        EXPECT_EQ(shape->numParents(), 3);
        Compare what;
        what.normals = what.diffuse = true;
        EXPECT_TRUE(gxtest::sameTriangles(worldTriangles(*root), worldTriangles(*back), what));
    }
}

TEST(ModelWriter, WritesTheFinestLevelOfALOD) {
    GxAutoPtr<GxLOD> lod(new GxLOD);
    lod->addChild(gxtest::makeBoxShape(GxBox3f(0, 0, 0, 1, 1, 1)).get());
    lod->addChild(gxtest::makeQuad(0, 0, 1, 1).get());
    ScratchFolder folder;
    GxModelWriter writer;
    ASSERT_TRUE(writer.write(*lod, folder.file("lod.glb")));
    // The box, added first, has 12 triangles, so the count must not include the quad added second.
    EXPECT_EQ(writer.writtenTriangles(), 12);
}

// ---- bad input ---------------------------------------------------------------------

std::string validGlb(const ScratchFolder& folder) {
    // Writes the assembly to a real GLB and returns its bytes, so the truncation case starts from
    // a file the writer produced. The write result is not checked here.
    GxAutoPtr<GxGroup> model = makeAssembly();
    GxModelWriter().write(*model, folder.file("valid.glb"));
    return gxtest::readBytes(folder.file("valid.glb"));
}

// Does the same for STL, so the truncation case can cut bytes from a size the writer chose.
std::string validBinaryStl(const ScratchFolder& folder) {
    GxAutoPtr<GxGroup> model = makeAssembly();
    GxModelWriter().write(*model, folder.file("valid.stl"));
    return gxtest::readBytes(folder.file("valid.stl"));
}

struct BadInput {
    const char* name;
    const char* file;
    // The file's content; null: the file is not created.
    std::string (*content)(const ScratchFolder&);
    const char* message;  // a part of the expected message
};

// In the folder case, the content text starts with "mkdir:", which tells the test to create a
// directory at the path instead of a file.
const BadInput kBadInputs[] = {
    {"missing", "missing.ply", nullptr, "cannot open"},
    {"folder", "folder.obj",
     [](const ScratchFolder& f) { return std::string("mkdir:") + f.path(); }, "is a directory"},
    {"unknownExtension", "model.xyz", [](const ScratchFolder&) { return std::string("1 2 3\n"); },
     "unsupported file format '.xyz'"},
    {"noExtension", "model", [](const ScratchFolder&) { return std::string("1 2 3\n"); },
     "has no extension"},
    {"truncatedGlb", "cut.glb", [](const ScratchFolder& f) { return validGlb(f).substr(0, 300); },
     "cannot read"},
    {"truncatedStl", "cut.stl",
     [](const ScratchFolder& f) {
         // Dropping the last 20 bytes leaves a size that is no longer 84 plus 50 per declared
         // triangle.
         const auto s = validBinaryStl(f);
         return s.substr(0, s.size() - 20);
     },
     "cannot read"},
    {"corruptPly", "noise.ply",
     [](const ScratchFolder&) { return std::string("plx\x01\x02garbage\n", 13); }, "cannot read"},
    {"corruptGltf", "broken.gltf",
     [](const ScratchFolder&) {
         // The JSON stops inside the first node object.
         return std::string("{\"asset\": {\"version\": \"2.0\"}, \"nodes\": [{");
     },
     "cannot read"},
    {"plyIndexOutOfRange", "range.ply",
     [](const ScratchFolder&) {
         // The face refers to vertex 7, where only vertices 0 to 2 exist.
         return std::string(
             "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
             "property float z\nelement face 1\nproperty list uchar int "
             "vertex_indices\nend_header\n"
             "0 0 0\n1 0 0\n0 1 0\n3 0 1 7\n");
     },
     "cannot read"},
    {"emptyFile", "empty.stl", [](const ScratchFolder&) { return std::string(); }, "empty model"},
    {"noFaces", "points.obj",
     [](const ScratchFolder&) { return std::string("v 0 0 0\nv 1 0 0\nv 0 1 0\n"); },
     "empty model"},
    {"onlyLines", "lines.obj",
     [](const ScratchFolder&) { return std::string("v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2 3\n"); },
     "empty model"},
    {"allNaN", "nan.obj",
     [](const ScratchFolder&) { return std::string("v nan 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"); },
     "empty model"},
};

class ModelReaderBadInput : public ::testing::TestWithParam<BadInput> {};

// Each case must fail with GxModelReader code 1 and a message that contains the case's phrase and
// fits on one line.
TEST_P(ModelReaderBadInput, FailsWithOneClearLine) {
    const BadInput& c = GetParam();
    ScratchFolder folder;
    std::string path = folder.file(c.file);
    if (c.content) {
        const std::string bytes = c.content(folder);
        // rfind at position 0 is a prefix test.
        if (bytes.rfind("mkdir:", 0) == 0)
            std::filesystem::create_directory(path);
        else
            folder.write(c.file, bytes);
    }
    GxErrorState::clear();
    GxModelReader reader;
    // out starts as a pointer to the folder, not null, so the check below proves the reader sets
    // it to null on failure rather than leaving it alone.
    GxGroup* out = reinterpret_cast<GxGroup*>(&folder);  // must be reset
    EXPECT_EQ(reader.read(path, out), 0u);
    EXPECT_EQ(out, nullptr);
    const GxError& e = GxErrorState::last();
    EXPECT_EQ(e.className, "GxModelReader");
    EXPECT_EQ(e.code, 1u);
    EXPECT_NE(e.message.find(c.message), std::string::npos) << e.message;
    // The message must contain no newline.
    EXPECT_EQ(e.message.find('\n'), std::string::npos) << e.message;
}

INSTANTIATE_TEST_SUITE_P(Cases, ModelReaderBadInput, ::testing::ValuesIn(kBadInputs),
                         [](const auto& info) { return std::string(info.param.name); });

// Vertex 4 is infinite and vertex 5 is NaN, so of the four faces only 1 2 3 survives. Faces 1 2 4,
// 2 3 5 and 4 5 1 are dropped, which makes 3, and the line l 1 2 is skipped as a primitive, which
// makes 1.
TEST(ModelReader, DropsTrianglesWithNonFiniteCorners) {
    ScratchFolder folder;
    const std::string path = folder.write("some-nan.obj",
                                          "v 0 0 0\nv 1 0 0\nv 0 1 0\nv inf 0 0\nv 0 nan 0\nf 1 2 "
                                          "3\nf 1 2 4\nf 2 3 5\nf 4 5 1\nl 1 2\n");
    GxModelReader reader;
    // The test passes its own reader so the counters can be read after the call.
    GxAutoPtr<GxGroup> model = readModel(path, &reader);
    ASSERT_TRUE(model);
    EXPECT_EQ(reader.droppedTriangles(), 3);
    EXPECT_EQ(reader.skippedPrimitives(), 1);
    const auto triangles = worldTriangles(*model);
    ASSERT_EQ(triangles.size(), 1u);
    // The bounding box must be valid with max (1,1,0), the kept triangle's corner, so the dropped
    // corners left no infinity or NaN in it.
    EXPECT_TRUE(model->bBox(1).isValid());
    EXPECT_EQ(model->bBox(1).max(), GxVec3f(1, 1, 0));
}

TEST(ModelReader, ProgressRunsToTheEndAndCanCancel) {
    ScratchFolder folder;
    writeModel(*makeAssembly(), folder.file("model.glb"));
    struct Seen {
        std::vector<float> fractions;
        bool cancel = false;
    } seen;
    // Records each fraction; returning false asks the read to stop, and returning true lets it go
    // on.
    auto cb = [](float f, const char*, void* data) {
        auto* s = static_cast<Seen*>(data);
        s->fractions.push_back(f);
        return !s->cancel;
    };
    GxModelReader reader;
    reader.setProgressCB(cb, &seen);
    GxGroup* out = nullptr;
    ASSERT_TRUE(reader.read(folder.file("model.glb"), out));
    // Adopts the group that was read so it is released at the end of the statement.
    GxAutoPtr<GxGroup>::adopt(out);
    ASSERT_FALSE(seen.fractions.empty());
    // The last report must be exactly 1, and every report must lie in [0,1].
    EXPECT_FLOAT_EQ(seen.fractions.back(), 1.0f);
    for (float f : seen.fractions) EXPECT_TRUE(f >= 0.0f && f <= 1.0f) << f;

    // The same reader reads the same file, but is now cancelled at its first report.
    seen.cancel = true;
    EXPECT_FALSE(reader.read(folder.file("model.glb"), out));
    EXPECT_EQ(out, nullptr);
    EXPECT_NE(GxErrorState::last().message.find("cancelled"), std::string::npos);
}

// Every guarded allocation of a read may fail: the read reports it and leaks nothing.
TEST(ModelReader, ReportsEachFailedAllocation) {
    ScratchFolder folder;
    writeModel(*makeAssembly(), folder.file("model.obj"));
    // Counts the allocations made by one successful read. The group is released inside the braces
    // before the difference is taken.
    const long before = GxPlatform::allocationCount();
    {
        GxAutoPtr<GxGroup> model = readModel(folder.file("model.obj"));
        ASSERT_TRUE(model);
    }
    const long perRead = GxPlatform::allocationCount() - before;
    ASSERT_GT(perRead, 0);
    int failed = 0;
    // For each n up to perRead, the read runs with allocation failure armed by n. The next line
    // resets it to 0 straight after the read, so the test's own checks allocate normally.
    for (long n = 1; n <= perRead; ++n) {
        GxModelReader reader;
        GxGroup* out = nullptr;
        GxPlatform::failAllocationAfter(n);
        const unsigned ok = reader.read(folder.file("model.obj"), out);
        GxPlatform::failAllocationAfter(0);
        if (ok) {
            GxAutoPtr<GxGroup>::adopt(out);
            continue;  // that allocation was not on the path this time
        }
        ++failed;
        EXPECT_EQ(out, nullptr);
        // Code 20 marks a failed allocation, unlike code 1 for bad input.
        EXPECT_EQ(GxErrorState::last().code, 20u)
            << "allocation " << n << ": " << GxErrorState::last().toString();
    }
    // With perRead = 40, at least 21 of the 40 runs must fail.
    EXPECT_GT(failed, perRead / 2);
}

// ---- writer failures leave nothing behind ---------------------------------------------

TEST(ModelWriter, RefusesWhatItCannotWriteAndLeavesNoFile) {
    ScratchFolder folder;
    // The empty model is aimed at this file, whose old content must survive the refused write.
    const std::string keep = folder.write("keep.glb", "old content");
    GxAutoPtr<GxGroup> model = makeAssembly();
    GxAutoPtr<GxGroup> empty = makeGroup("empty", GxMatrix4f());
    // This is a directory named like an OBJ file, for the is-a-directory case.
    std::filesystem::create_directory(folder.file("sub.obj"));
    // The listing is taken before any write. Each case must leave it unchanged, so no partial or
    // temporary file may remain.
    const auto before = folder.entries();

    const struct {
        const GxNode* node;
        std::string path;
        const char* message;
    } cases[] = {
        {model.get(), folder.file("model.xyz"), "unsupported output format '.xyz'"},
        {model.get(), folder.file("model"), "has no extension"},
        {model.get(), folder.file("missing/model.glb"), "does not exist"},
        {model.get(), folder.file("sub.obj"), "is a directory"},
        {empty.get(), keep, "nothing to write"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        GxModelWriter writer;
        EXPECT_EQ(writer.write(*c.node, c.path), 0u);
        EXPECT_NE(GxErrorState::last().message.find(c.message), std::string::npos)
            << GxErrorState::last().message;
        EXPECT_EQ(folder.entries(), before);
    }
    // Beyond the listing, the existing file's bytes must be unchanged.
    EXPECT_EQ(gxtest::readBytes(keep), "old content");
}

TEST(ModelWriter, RefusesACycleInsteadOfRecursingForever) {
    GxAutoPtr<GxGroup> outer = makeGroup("outer", GxMatrix4f());
    GxAutoPtr<GxGroup> inner = makeGroup("inner", GxMatrix4f());
    inner->addChild(gxtest::makeQuad(0, 0, 1, 1).get());
    outer->addChild(inner.get());
    // outer and inner now contain each other, a cycle the writer must detect in every format.
    inner->addChild(outer.get());
    ScratchFolder folder;
    for (const char* file : {"cycle.glb", "cycle.obj", "cycle.stl"}) {
        EXPECT_EQ(GxModelWriter().write(*outer, folder.file(file)), 0u);
        // Each of the three formats must refuse with a message that names the cycle.
        EXPECT_NE(GxErrorState::last().message.find("cycle"), std::string::npos)
            << GxErrorState::last().message;
    }
    // No file of any format was created.
    EXPECT_TRUE(folder.entries().empty());
    inner->removeChild(outer.get());  // let the pair go
}

// Overwriting an existing glTF and writing an OBJ beside it must leave exactly four files. These
// are each main file plus its companion, model.bin and model.mtl, and nothing else.
TEST(ModelWriter, ReplacesAnExistingFileWithCompanionsAndNoLeftovers) {
    ScratchFolder folder;
    folder.write("model.gltf", "old content");
    GxAutoPtr<GxGroup> model = makeAssembly();
    writeModel(*model, folder.file("model.gltf"));
    writeModel(*model, folder.file("model.obj"));
    EXPECT_EQ(folder.entries(),
              (std::vector<std::string>{"model.bin", "model.gltf", "model.mtl", "model.obj"}));
    // The old glTF content must be replaced, not kept.
    EXPECT_NE(gxtest::readBytes(folder.file("model.gltf")), "old content");
}

}  // namespace
