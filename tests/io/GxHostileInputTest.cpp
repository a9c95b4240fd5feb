// Files whose headers declare more than they hold are refused before the reader
// allocates for the declared counts; files that hold what they declare still read; and
// normals that are all zero are read as no normals. Quantized glTF: an accessor reaching past
// its buffer is refused, and a buffer held in a data URI reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "io/GxModelReader.h"
#include "support/GxTestFiles.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxShape.h"

using gxtest::ScratchFolder;

namespace {

// Grows bytes with zero bytes up to size, and cuts it if it is longer. The PLY headers below are
// shorter than 250 bytes, so the body is a short run of zeros where billions of declared elements
// should be.
std::string padded(std::string bytes, std::size_t size) {
    bytes.resize(size, '\0');
    return bytes;
}

// Writes the low byte first: 0x01020304 gives the bytes 04 03 02 01. Shifting by 8 * i and casting
// to char keeps only byte i.
std::string littleEndian32(std::uint32_t n) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(n >> (8 * i));
    return s;
}

// Builds a binary STL: an 80-byte header, the declared triangle count, then 50 zero bytes for each
// triangle actually present. binaryStl(2000000000, 2) is 84 + 100 = 184 bytes, far short of 84 +
// 50 * 2000000000.
std::string binaryStl(std::uint32_t declared, std::size_t triangles) {
    return std::string(80, 'x') + littleEndian32(declared) + std::string(50 * triangles, '\0');
}

// Describes one file that must be refused. name labels the trace, file is the name it is written
// under (its extension need not match its content), bytes is the content, and message is a phrase
// the error must contain.
struct Hostile {
    const char* name;
    const char* file;
    std::string bytes;
    const char* message;
};

// Each case declares counts its bytes cannot hold, or faces whose entries are not usable indices.
// The read must fail, leave out null and report code 1 from GxModelReader.
TEST(HostileHeaders, AreRefusedBeforeTheCountsAreTrusted) {
    const Hostile cases[] = {
        {"plyBinary2e9", "huge.ply",
         padded(
             "ply\nformat binary_little_endian 1.0\nelement vertex 2000000000\nproperty float x\n"
             "property float y\nproperty float z\nelement face 2000000000\n"
             "property list uchar int vertex_indices\nend_header\n",
             250),
         "declares 2000000000 'vertex' elements"},
        {"plyTextFaces", "faces.ply",
         "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty "
         "float z\n"
         "element face 4000000000\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 "
         "0\n0 1 0\n3 0 1 2\n",
         "declares 4000000000 'face' elements"},
        {"off10Digits", "huge.off",
         "OFF\n# a comment\n9999999999 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
         "declares 9999999999 vertices and 1 face"},
        {"offFaces", "faces.off", "3 2000000000 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
         "declares 3 vertices and 2000000000 faces"},
        {"offFaceOfWords", "words.off", "OFF\n3 2 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n4Bones;\n",
         "face 2 is not a list of indices of its vertices"},
        {"offFacePastTheVertices", "past.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n",
         "face 1 is not a list of indices of its vertices"},
        // Named for another format: the importer would pick its own reader by content.
        {"offNamedObj", "words.obj", "OFF\n3 2 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n4Bones;\n",
         "face 2 is not a list of indices of its vertices"},
        {"plyNamedGlb", "huge.glb",
         padded("ply\nformat binary_little_endian 1.0\nelement vertex 2000000000\nproperty "
                "float x\nproperty float y\nproperty float z\nend_header\n",
                250),
         "declares 2000000000 'vertex' elements"},
        {"offFacesMissing", "cut.off", "OFF\n3 2 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
         "the file ends before face 2 of 2"},
        {"stlShort", "short.stl", binaryStl(2000000000, 2), "declares 2000000000 triangles"},
        {"stlTooShortForAHeader", "tiny.stl", std::string("\x01\x02\x03", 3),
         "too short for an STL file"},
        {"colladaArray", "huge.dae",
         "<?xml version=\"1.0\"?>\n<COLLADA "
         "version=\"1.4.1\"><library_geometries><geometry><mesh><source>"
         "<float_array id=\"a\" count=\"1800000000\">0 0 0</float_array></source></mesh></geometry>"
         "</library_geometries></COLLADA>\n",
         "declares a count of 1800000000"},
        {"directXVertices", "huge.x",
         "xof 0303txt 0032\nMesh m {\n200000000;\n0;0;0;;\n1;\n3;0,0,0;;\n}\n",
         "declares a count of 200000000"},
        {"directXFaces", "faces.x",
         "xof 0303txt 0032\nMesh m {\n3;\n0;0;0;,\n1;0;0;,\n0;1;0;;\n90000000;\n3;0,1,2;;\n}\n",
         "declares a count of 90000000"},
    };
    for (const Hostile& c : cases) {
        // The name in the trace tells which case failed, since all cases share one loop.
        SCOPED_TRACE(c.name);
        // Each case gets a fresh folder and cleared error state, so an error left by one case
        // cannot satisfy the next.
        ScratchFolder folder;
        const std::string path = folder.write(c.file, c.bytes);
        GxErrorState::clear();
        // out starts null, so the check below catches a read that hands back a partial group.
        GxGroup* out = nullptr;
        EXPECT_FALSE(GxModelReader().read(path, out));
        EXPECT_EQ(out, nullptr);
        const GxError& e = GxErrorState::last();
        EXPECT_EQ(e.className, "GxModelReader");
        EXPECT_EQ(e.code, 1u);
        // rfind at position 0 matches only at the start, so the message must begin with the quoted
        // path and a colon.
        EXPECT_EQ(e.message.rfind("cannot read '" + path + "': ", 0), 0u) << e.message;
        // The case's phrase may appear anywhere after that prefix.
        EXPECT_NE(e.message.find(c.message), std::string::npos) << e.message;
    }
}

// Reads path and wraps the result in a GxAutoPtr. On failure it records a non-fatal failure with
// the error text and returns a pointer adopting null, which the caller's ASSERT_TRUE catches.
GxAutoPtr<GxGroup> readOrFail(const std::string& path) {
    GxErrorState::clear();
    GxGroup* out = nullptr;
    EXPECT_TRUE(GxModelReader().read(path, out)) << GxErrorState::last().toString();
    return GxAutoPtr<GxGroup>::adopt(out);
}

// Searches depth-first, first child first, and returns the first node that carries ShapeFlag, or
// null when the subtree has none.
const GxShape* firstShape(const GxNode& node) {
    if (node.flags() & GxNode::ShapeFlag) return static_cast<const GxShape*>(&node);
    for (int i = 0; i < node.numChildren(); ++i)
        if (const GxShape* s = firstShape(*node.child(i))) return s;
    return nullptr;
}

// Looks only at the first shape found. The result is true exactly when the normal binding reported
// by its triangle iterator is nonzero; the texture and colour bindings are fetched but ignored.
bool hasNormals(const GxNode& model) {
    const GxShape* shape = firstShape(model);
    if (!shape) return false;
    std::unique_ptr<GxTriIter> it(shape->triIter());
    unsigned nb = 0, tb = 0, cb = 0;
    it->bindings(nb, tb, cb);
    return nb != 0;
}

// Builds an ASCII STL with one facet whose normal line is the given text, so a case can vary only
// the normal.
std::string asciiStl(const char* normal) {
    return std::string("solid s\nfacet normal ") + normal +
           "\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid "
           "s\n";
}

// Builds an ASCII PLY triangle with per-vertex normals: vertices 0 and 2 get n0 and vertex 1 gets
// n1. plyWithNormals("0 0 0", "0 0 1") therefore leaves one usable normal out of three.
std::string plyWithNormals(const char* n0, const char* n1) {
    return std::string(
               "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float "
               "y\nproperty float z\n"
               "property float nx\nproperty float ny\nproperty float nz\n"
               "element face 1\nproperty list uchar int vertex_indices\nend_header\n") +
           "0 0 0 " + n0 + "\n1 0 0 " + n1 + "\n0 1 0 " + n0 + "\n3 0 1 2\n";
}

// Files that hold exactly what they declare must read. offExact ends without a final newline, and
// offCountsOnTheKeywordLine puts the counts after OFF on the same line. Normals that are all zero
// or NaN read as none, while a single usable normal keeps them.
TEST(HeaderChecks, LetFilesThatHoldTheirCountsThroughAndZeroNormalsAreNone) {
    const struct {
        const char* name;
        const char* file;
        std::string bytes;
        // Whether the first shape read back should carry normals.
        bool normals;
    } cases[] = {
        {"offExact", "tight.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2", false},
        {"offCountsOnTheKeywordLine", "inline.off", "OFF 3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
         false},
        {"stlZeroFacetNormals", "zero.stl", asciiStl("0 0 0"), false},
        {"stlNonFiniteFacetNormals", "nan.stl", asciiStl("nan nan nan"), false},
        {"stlFacetNormals", "up.stl", asciiStl("0 0 1"), true},
        {"plyZeroNormals", "zero.ply", plyWithNormals("0 0 0", "0 0 0"), false},
        {"plyOneUsableNormal", "one.ply", plyWithNormals("0 0 0", "0 0 1"), true},
    };
    for (const auto& c : cases) {
        // The name in the trace tells which case failed, since all cases share one loop.
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const GxAutoPtr<GxGroup> model = readOrFail(folder.write(c.file, c.bytes));
        ASSERT_TRUE(model);
        // Compares only the presence of normals, not their values.
        EXPECT_EQ(hasNormals(*model), c.normals);
    }
    // A binary STL whose size matches its count.
    ScratchFolder folder;
    // binaryStl(1, 0) is the 84-byte header with count 1 and no triangle record; the next two
    // lines add the one 50-byte record.
    std::string stl = binaryStl(1, 0);
    // Twelve floats make 48 bytes: a normal (0,0,1), then the corners (0,0,0), (1,0,0) and
    // (0,1,0).
    const float triangle[12] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0};
    // Two zero bytes finish the 50-byte record, giving 84 + 50 = 134 bytes, which matches the
    // declared count of 1.
    stl.append(reinterpret_cast<const char*>(triangle), sizeof triangle).append(2, '\0');
    EXPECT_TRUE(readOrFail(folder.write("one.stl", stl)));
}

// A quantized tetrahedron (KHR_mesh_quantization: positions as shorts) in a .gltf whose
// buffer is a data URI; `count` is the position accessor's count.
std::string quantizedGltf(const std::string& count) {
    // With count 4, four positions at stride 8 fill the 32-byte first view. Twelve index bytes at
    // offset 32 give four triangles, and 32 + 12 = 44, the buffer's byteLength. The count text is
    // spliced in unquoted, so it is read as a JSON number.
    return R"({"asset": {"version": "2.0"}, "extensionsUsed": ["KHR_mesh_quantization"],
 "extensionsRequired": ["KHR_mesh_quantization"], "scene": 0, "scenes": [{"nodes": [0]}],
 "nodes": [{"mesh": 0, "scale": [0.01, 0.01, 0.01]}],
 "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}],
 "buffers": [{"byteLength": 44, "uri": "data:application/octet-stream;base64,)"
           R"(AAAAAAAAAABkAAAAAAAAAAAAZAAAAAAAAAAAAGQAAAAAAgEAAQMAAwIBAgM="}],
 "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 32, "byteStride": 8},
                 {"buffer": 0, "byteOffset": 32, "byteLength": 12}],
 "accessors": [{"bufferView": 0, "componentType": 5122, "count": )" +
           count + R"(, "type": "VEC3", "min": [0, 0, 0], "max": [100, 100, 100]},
               {"bufferView": 1, "componentType": 5121, "count": 12, "type": "SCALAR"}]})";
}

TEST(QuantizedGltf, ReadsFromADataUriAndRefusesCountsBeyondItsBuffer) {
    ScratchFolder folder;
    // With count 4 the position accessor fits its view exactly, and the twelve indices give the
    // four triangles checked below.
    const GxAutoPtr<GxGroup> model = readOrFail(folder.write("q.gltf", quantizedGltf("4")));
    ASSERT_TRUE(model);
    int nodes = 0, triangles = 0;
    model->statistics(nodes, triangles);
    // Only the triangle count is checked; the node count is fetched and ignored.
    EXPECT_EQ(triangles, 4);
    // 2^61 + 1 positions: the end of the last one, computed naively, wraps around to
    // inside the buffer.
    GxGroup* out = nullptr;
    // With count 2^61 + 1 and stride 8, count times stride is 2^64 + 8, which is 8 in 64-bit
    // unsigned arithmetic and lies well inside the 44-byte buffer. The reader must refuse the file
    // anyway.
    EXPECT_FALSE(
        GxModelReader().read(folder.write("wrap.gltf", quantizedGltf("2305843009213693953")), out));
    EXPECT_EQ(out, nullptr);
    EXPECT_NE(GxErrorState::last().message.find("lies outside its buffer"), std::string::npos)
        << GxErrorState::last().toString();
    // Clears the error this test leaves behind, so later tests in the same process start clean.
    GxErrorState::clear();
}

}  // namespace
