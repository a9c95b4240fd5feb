// The PLY reader and writer on their own (text and both binary byte orders, every
// attribute, polygons, elements and properties to read past, malformed bodies), and the
// model writer's every format read back by the model reader, including binary bodies
// whose first byte is a white-space character.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "io/GxModelReader.h"
#include "io/GxModelWriter.h"
#include "io/GxPlyReader.h"
#include "io/GxPlyWriter.h"
#include "support/GxTestFiles.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxTriStripSet.h"

using gxtest::ScratchFolder;

namespace {

// Binary body bytes in either byte order.
class Bytes {
public:
    // The byte order is fixed for the whole body, so every put on one Bytes follows the same
    // order.
    explicit Bytes(bool bigEndian) : m_big(bigEndian) {}
    template <class T>
    Bytes& put(T value) {
        // Going through a byte array with memcpy lets any trivially copyable T, floats and doubles
        // included, be split into bytes.
        unsigned char b[sizeof(T)];
        std::memcpy(b, &value, sizeof(T));
        for (std::size_t i = 0; i < sizeof(T); ++i)
            m_s.push_back(static_cast<char>(b[m_big ? sizeof(T) - 1 - i : i]));
        return *this;
    }
    const std::string& str() const { return m_s; }

private:
    bool m_big;
    std::string m_s;
};

// Clears the error state first so that a failure message shows only this parse's error; the mesh
// is returned even when parsing fails, so the caller's later expectations still run.
GxPlyMesh parseOrFail(const std::string& bytes) {
    GxPlyMesh mesh;
    GxErrorState::clear();
    EXPECT_TRUE(GxPlyReader::parse(bytes.data(), bytes.size(), mesh))
        << GxErrorState::last().toString();
    return mesh;
}

// A text file with every attribute, a free-text header line, an element to read past
// before the vertices, a property and a list to read past inside them, a quad and a
// point among the faces.
const char* kTextPly =
    "ply\r\n"
    "format ascii 1.0\r\n"
    "comment made by hand\r\n"
    "Created by a writer that puts free text here\r\n"
    "element camera 1\r\n"
    "property float view_x\r\n"
    "property list uchar float extra\r\n"
    "element vertex 4\r\n"
    "property float x\r\nproperty float y\r\nproperty float z\r\n"
    "property float confidence\r\n"
    "property float nx\r\nproperty float ny\r\nproperty float nz\r\n"
    "property uchar red\r\nproperty uchar green\r\nproperty uchar blue\r\n"
    "property list uchar int tags\r\n"
    "property float s\r\nproperty float t\r\n"
    "element face 2\r\n"
    "property uchar flags\r\n"
    "property list uchar int vertex_indices\r\n"
    "end_header\r\n"
    "7 2 1.5 2.5\r\n"
    "0 0 0 0.5 0 0 1 255 0 0 0 0 0\r\n"
    "1 0 0 0.5 0 0 1 0 255 0 2 9 9 1 0\r\n"
    "1 1 0.5 0.5 0 1 0 0 0 255 1 4 1 1\r\n"
    "0 1 -2.5e3 0.5 1 0 0 51 102 153 0 0 1\r\n"
    "0 4 0 1 2 3\r\n"
    "1 1 2.0\r\n";  // a whole number written as a real

// Traced through the body: the camera line "7 2 1.5 2.5" is view_x and a two-item list, all
// skipped; in the vertex rows the confidence and the tags list (0, 2 or 1 items) are skipped, and
// uchar colours are divided by 255 with alpha 1 added, so 51 102 153 gives 0.2 0.4 0.6 1.
TEST(PlyReader, ReadsTextWithEveryAttributeAndReadsPastTheRest) {
    const GxPlyMesh m = parseOrFail(kTextPly);
    ASSERT_EQ(m.vertexCount(), 4u);
    EXPECT_EQ(m.positions, (std::vector<float>{0, 0, 0, 1, 0, 0, 1, 1, 0.5f, 0, 1, -2500}));
    EXPECT_EQ(m.normals, (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0, 0}));
    EXPECT_EQ(m.colours,
              (std::vector<float>{1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 0.2f, 0.4f, 0.6f, 1}));
    EXPECT_EQ(m.texCoords, (std::vector<float>{0, 0, 1, 0, 1, 1, 0, 1}));
    // Face 0 is flag 0 with four corners, giving triangles 0 1 2 and 0 2 3; face 1 is flag 1 with
    // the single corner "2.0", counted as a point and not triangulated.
    EXPECT_EQ(m.triangles, (std::vector<unsigned>{0, 1, 2, 0, 2, 3}));  // the quad as a fan
    EXPECT_EQ(m.pointAndLineFaces, 1u);
}

// The same layout in both byte orders: double positions, float colours, a signed short to
// read past, a pentagon with uint indices, and an element with lists after the faces.
class PlyBinary : public ::testing::TestWithParam<bool> {};

// Each vertex is three doubles (v, -v, 0.25v), a short of -300 to skip, then colours 0.1v, 0.5 and
// 1; the face is a uchar count of 5 with uint corners 0..4, then two edges with ushort counts, the
// first holding ints 0 and 1 and the second empty.
TEST_P(PlyBinary, ReadsEitherByteOrder) {
    const bool big = GetParam();
    std::string bytes = std::string("ply\nformat ") +
                        (big ? "binary_big_endian" : "binary_little_endian") +
                        " 1.0\n"
                        "element vertex 5\n"
                        "property double x\nproperty double y\nproperty double z\n"
                        "property short quality\n"
                        "property float r\nproperty float g\nproperty float b\n"
                        "element face 1\n"
                        "property list uchar uint vertex_index\n"
                        "element edge 2\n"
                        "property list ushort int ends\n"
                        "end_header\n";
    Bytes body(big);
    for (int v = 0; v < 5; ++v)
        body.put(double(v))
            .put(double(-v))
            .put(0.25 * v)
            .put(std::int16_t(-300))
            .put(0.1f * v)
            .put(0.5f)
            .put(1.0f);
    body.put(std::uint8_t(5));
    for (std::uint32_t k = 0; k < 5; ++k) body.put(k);
    body.put(std::uint16_t(2)).put(std::int32_t(0)).put(std::int32_t(1));
    body.put(std::uint16_t(0));
    bytes += body.str();
    const GxPlyMesh m = parseOrFail(bytes);
    ASSERT_EQ(m.vertexCount(), 5u);
    // positions holds three floats per vertex, so index 12 is vertex 4: 4, -4 and 0.25 * 4 = 1.
    EXPECT_EQ(m.positions[3 * 4 + 0], 4.0f);
    EXPECT_EQ(m.positions[3 * 4 + 1], -4.0f);
    EXPECT_EQ(m.positions[3 * 4 + 2], 1.0f);
    // colours holds four floats per vertex, so index 12 is vertex 3: red 0.1f * 3 and green 0.5.
    EXPECT_EQ(m.colours[4 * 3 + 0], 0.3f);
    EXPECT_EQ(m.colours[4 * 3 + 1], 0.5f);
    EXPECT_FALSE(m.hasNormals());
    // The pentagon comes back as a fan from corner 0: 0 1 2, 0 2 3, 0 3 4.
    EXPECT_EQ(m.triangles, (std::vector<unsigned>{0, 1, 2, 0, 2, 3, 0, 3, 4}));
}

// The name function turns the bool parameter into the test names "little" and "big".
INSTANTIATE_TEST_SUITE_P(ByteOrders, PlyBinary, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "big" : "little"; });

TEST(PlyWriter, WritesWhatTheReaderReadsBackInEveryEncoding) {
    GxPlyMesh mesh;
    // Values such as 1.1, 1e-7 and 3e5 must come back bit for bit, since the checks below use
    // exact equality even for the text encoding.
    mesh.positions = {0, 0, 0, 1.1f, 0, 0, 0, 1, 1e-7f, 3e5f, 2, -1};
    mesh.normals = {0, 0, 1, 0, 1, 0, 1, 0, 0, 0.6f, 0.8f, 0};
    // Four floats per vertex, each a whole multiple of 1/255, the same form the reader produces
    // when it reads byte colour channels.
    mesh.colours = {1, 0, 0, 1, 0, 51 / 255.0f, 0, 1, 0, 0, 1, 1, 1, 1, 1, 128 / 255.0f};
    mesh.texCoords = {0, 0, 1, 0, 0.125f, 1, 0.3f, 0.7f};
    mesh.triangles = {0, 1, 2, 2, 1, 3};
    ScratchFolder folder;
    for (auto encoding :
         {GxPlyWriter::Ascii, GxPlyWriter::BinaryLittleEndian, GxPlyWriter::BinaryBigEndian}) {
        SCOPED_TRACE(encoding);
        // The same path is written again for each encoding, so each read sees only the file just
        // written.
        const std::string path = folder.file("mesh.ply");
        ASSERT_TRUE(GxPlyWriter::write(mesh, path, encoding)) << GxErrorState::last().toString();
        GxPlyMesh back;
        ASSERT_TRUE(GxPlyReader::read(path, back)) << GxErrorState::last().toString();
        EXPECT_EQ(back.positions, mesh.positions);
        EXPECT_EQ(back.normals, mesh.normals);
        EXPECT_EQ(back.colours, mesh.colours);
        EXPECT_EQ(back.texCoords, mesh.texCoords);
        EXPECT_EQ(back.triangles, mesh.triangles);
    }
}

TEST(PlyWriter, RefusesAMeshThatDoesNotHoldTogether) {
    GxPlyMesh mesh;
    mesh.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // With three vertices only indices 0 to 2 exist, so corner 3 must make the write fail with an
    // error naming vertex 3.
    mesh.triangles = {0, 1, 3};
    ScratchFolder folder;
    EXPECT_FALSE(GxPlyWriter::write(mesh, folder.file("bad.ply")));
    EXPECT_NE(GxErrorState::last().message.find("refers to vertex 3"), std::string::npos);
}

// Wraps element declarations in the smallest ASCII header the reader accepts.
std::string textHeader(const std::string& elements) {
    return "ply\nformat ascii 1.0\n" + elements + "end_header\n";
}
const std::string kTriangleElements =
    "element vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
    "element face 1\nproperty list uchar int vertex_indices\n";

struct BadPly {
    const char* name;
    std::string bytes;
    const char* message;
};

// Builds a little-endian triangle file; when corners is 0xff the list count is a uint holding
// listLength and no indices follow, otherwise a uchar count is followed by that many int indices
// 0, 1, 2 and so on. For (3, 0) the body is 36 bytes of floats, 1 count byte and 12 index bytes.
std::string binaryTriangle(std::uint8_t corners, std::uint32_t listLength) {
    Bytes body(false);
    for (int i = 0; i < 9; ++i) body.put(float(i));
    body.put(corners);
    if (corners == 0xff) body.put(listLength);
    for (std::int32_t k = 0; k < (corners == 0xff ? 0 : corners); ++k) body.put(k);
    return "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\nproperty "
           "float y\n"
           "property float z\nelement face 1\nproperty list " +
           std::string(corners == 0xff ? "uint" : "uchar") + " int vertex_indices\nend_header\n" +
           body.str();
}

// truncatedBinary cuts the last two bytes from the final index; hugeListLength declares 0xfffffff0
// indices with none present and must be reported as truncated; countsTooLarge declares 100
// vertices against a six-byte body.
TEST(PlyReader, RefusesMalformedFilesWithTheElementNamed) {
    const BadPly cases[] = {
        {"notPly", "plx\nformat ascii 1.0\nend_header\n", "not a PLY file"},
        {"noEndHeader", "ply\nformat ascii 1.0\nelement vertex 0\n", "no end_header"},
        {"unknownFormat", "ply\nformat binary_middle_endian 1.0\nend_header\n", "unknown format"},
        {"badPropertyType", textHeader("element vertex 1\nproperty real x\n") + "1\n",
         "unknown property type 'real'"},
        {"noVertices", textHeader("element edge 1\nproperty int a\n") + "1\n", "no vertex element"},
        {"facesFirst",
         textHeader("element face 0\nproperty list uchar int vertex_indices\n" +
                    kTriangleElements) +
             "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
         "the face element comes before the vertex element"},
        {"noPosition", textHeader("element vertex 1\nproperty float x\n") + "1\n", "no x, y and z"},
        {"indexOutOfRange", textHeader(kTriangleElements) + "0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n",
         "'face' element 0: refers to vertex 3 of 3"},
        {"negativeIndex", textHeader(kTriangleElements) + "0 0 0\n1 0 0\n0 1 0\n3 0 -1 2\n",
         "refers to vertex -1"},
        {"malformedNumber", textHeader(kTriangleElements) + "0 0 0\n1 0x 0\n0 1 0\n3 0 1 2\n",
         "'vertex' element 1: truncated or malformed"},
        {"truncatedText", textHeader(kTriangleElements) + "0 0 0\n1 0 0\n0 1 0\n3 0 1\n",
         "'face' element 0: truncated"},
        {"truncatedBinary", binaryTriangle(3, 0).substr(0, binaryTriangle(3, 0).size() - 2),
         "'face' element 0: truncated"},
        {"hugeListLength", binaryTriangle(0xff, 0xfffffff0u), "'face' element 0: truncated"},
        {"countsTooLarge",
         textHeader("element vertex 100\nproperty float x\nproperty float y\nproperty float z\n") +
             "0 0 0\n",
         "declares 100 'vertex' elements, more than the 6 bytes"},
    };
    for (const BadPly& c : cases) {
        SCOPED_TRACE(c.name);
        GxPlyMesh mesh;
        // The mesh starts non-empty so that each case also checks that a failed parse leaves no
        // vertices behind.
        mesh.positions = {1, 2, 3};
        GxErrorState::clear();
        EXPECT_FALSE(GxPlyReader::parse(c.bytes.data(), c.bytes.size(), mesh));
        EXPECT_EQ(mesh.vertexCount(), 0u);
        // Every case must blame the PLY reader by class name as well as carry the expected message
        // part.
        EXPECT_EQ(GxErrorState::last().className, "GxPlyReader");
        EXPECT_NE(GxErrorState::last().message.find(c.message), std::string::npos)
            << GxErrorState::last().message;
    }
}

// A float near `base` whose first byte in memory (little-endian: the lowest) is `first`.
float withFirstByte(float base, unsigned char first) {
    // Overwrites the lowest eight bits of the float's bit pattern, which are the low mantissa
    // bits, so the value moves by at most 255 units in the last place; on a little-endian host
    // that byte is the first in memory.
    std::uint32_t bits;
    std::memcpy(&bits, &base, 4);
    bits = (bits & ~0xffu) | first;
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Two triangles whose every coordinate starts with `first` in a little-endian body, so
// the first byte after the header is that byte whichever vertex comes first.
GxAutoPtr<GxGroup> modelStartingWith(unsigned char first) {
    GxAutoPtr<GxTriStripSet> s(new GxTriStripSet(GxVertexShape::PerVertex));
    std::vector<float> v, n;
    // Every coordinate, z = 2 included, gets its low byte replaced, so the body's first byte is
    // `first` whichever vertex a writer puts first.
    const float corners[4][2] = {{6.37f, 1.5f}, {8.25f, 1.5f}, {6.37f, 3.75f}, {8.25f, 3.75f}};
    for (const auto& c : corners) {
        v.insert(v.end(), {withFirstByte(c[0], first), withFirstByte(c[1], first),
                           withFirstByte(2.0f, first)});
        n.insert(n.end(), {0.0f, 0.0f, 1.0f});
    }
    // Four corners and their normals go into one primitive; the last two iterators are passed
    // empty.
    s->addPrimitive(GxStrideIter(v.data(), 4), GxStrideIter(n.data(), 4), GxStrideIter(),
                    GxStrideIter());
    s->setName("panel");
    GxAutoPtr<GxGroup> root(new GxGroup);
    root->setName("root");
    root->addChild(s.get());
    return root;
}

TEST(ModelFormatsReadBack, EveryWrittenFormatEvenWithAWhiteSpaceFirstByte) {
    // Line feed, space, tab and carriage return are bytes that a reader skipping white space after
    // end_header could wrongly swallow from a binary body.
    for (unsigned char first : {0x0a, 0x20, 0x09, 0x0d}) {
        const GxAutoPtr<GxGroup> model = modelStartingWith(first);
        // Each extension is written and read back through the model writer and reader, which
        // choose the format from the file name.
        for (const char* file :
             {"model.glb", "model.gltf", "model.obj", "model.ply", "model.stl"}) {
            SCOPED_TRACE(std::string(file) + " first byte " + std::to_string(first));
            // A fresh scratch folder for each format and byte keeps earlier files from being read
            // back by mistake.
            ScratchFolder folder;
            ASSERT_TRUE(GxModelWriter().write(*model, folder.file(file)))
                << GxErrorState::last().toString();
            GxModelReader reader;
            GxGroup* back = nullptr;
            ASSERT_TRUE(reader.read(folder.file(file), back)) << GxErrorState::last().toString();
            // adopt takes ownership of the group the reader handed back, so it is released when
            // the loop iteration ends.
            const GxAutoPtr<GxGroup> hold = GxAutoPtr<GxGroup>::adopt(back);
            gxtest::Compare what;
            what.normals = true;
            // Text formats round the last bits; the binary ones keep every bit.
            const float tol = std::string(file) == "model.obj" ? 1e-5f : 0.0f;
            // Both sides are compared as triangles placed in world space, with normals included in
            // the comparison.
            EXPECT_TRUE(gxtest::sameTriangles(gxtest::worldTriangles(*model),
                                              gxtest::worldTriangles(*back), what, tol));
        }
    }
}

}  // namespace
