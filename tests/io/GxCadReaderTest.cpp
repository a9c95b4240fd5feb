// Reading STEP and IGES files written by OpenCASCADE in the tests: assembly structure,
// names, placements and colours, parts that load their B-reps, and bad files.
#include <gtest/gtest.h>

#include <BRepBuilderAPI_MakeEdge.hxx>
#include <TopoDS_Edge.hxx>

#include <cmath>
#include <string>

#include "io/GxCadModule.h"
#include "io/GxCadReader.h"
#include "io/GxModelReader.h"
#include "support/GxTestFiles.h"
#include "support/brep/GxOcctTestShapes.h"
#include "toolkit/GxBrep.h"
#include "toolkit/GxBrepLib.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxLib.h"
#include "toolkit/GxMaterial.h"
#include "toolkit/GxTriStripSet.h"
#include "toolkit/GxXform.h"
#include "toolkit/LmPartNode.h"

using namespace gxtest;

namespace {
constexpr double kPi = 3.14159265358979323846;

// Each test gets a fresh module install and library init, and its own scratch folder for the files
// it writes and then reads back.
class CadReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        GxCadModule::install(&GxCadReader::readFile);  // the tool loads it as a module instead
        GxBrepLib::init();
        GxLib::init();
    }
    // Shuts the libraries down in the reverse order of SetUp, and clears the error state so that
    // one test's error cannot turn up as the next test's GxErrorState::last().
    void TearDown() override {
        GxErrorState::clear();
        GxLib::fini();
        GxBrepLib::fini();
    }

    // On failure root stays null, so the returned pointer is empty and the caller's
    // ASSERT_TRUE(root) stops the test after the error text has been logged.
    GxAutoPtr<GxGroup> read(const std::string& path) {
        GxModelReader reader;
        GxGroup* root = nullptr;
        EXPECT_TRUE(reader.read(path, root)) << GxErrorState::last().toString();
        return GxAutoPtr<GxGroup>::adopt(root);
    }

    // Searches depth-first in child order and returns the first part node with exactly that name,
    // or null when there is none under n.
    static const LmPartNode* findPart(const GxNode& n, const std::string& name) {
        if (n.isOfType(LmPartNode::classTypeID()) && n.name() == name)
            return static_cast<const LmPartNode*>(&n);
        for (int i = 0; i < n.numChildren(); ++i)
            if (const LmPartNode* p = findPart(*n.child(i), name)) return p;
        return nullptr;
    }
    // Looks only at the node's own attributes, not at its parents', and returns the first material
    // it finds.
    static const GxMaterial* materialOf(const GxNode& n) {
        for (int i = 0; i < n.numAttributes(); ++i)
            if (n.attribute(i)->isOfType(GxMaterial::classTypeID()))
                return static_cast<const GxMaterial*>(n.attribute(i));
        return nullptr;
    }

    ScratchFolder folder;
};

TEST_F(CadReaderTest, AssemblyKeepsStructureNamesPlacementsAndColours) {
    const std::string path = folder.file("pair.step");
    ASSERT_TRUE(writeTwoPartAssemblyStep(path));
    auto root = read(path);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name(), "pair");
    // The root is named after the file stem, and its single child is the assembly group.
    ASSERT_EQ(root->numChildren(), 1);
    const GxNode& assembly = *root->child(0);
    EXPECT_EQ(assembly.name(), "Assembly");
    ASSERT_EQ(assembly.numChildren(), 2);

    struct Case {
        const char* name;
        GxVec4f colour;
        float x;  // placement along x
        int faces;
    } cases[] = {{"Block", {1, 0, 0, 1}, 0.0f, 6}, {"Pin", {0, 0, 1, 1}, 20.0f, 3}};
    for (const Case& k : cases) {
        const LmPartNode* part = findPart(assembly, k.name);
        ASSERT_TRUE(part) << k.name;
        const GxMaterial* m = materialOf(*part);
        ASSERT_TRUE(m) << k.name;
        EXPECT_EQ(m->diffuse(), k.colour) << k.name;
        ASSERT_EQ(part->numChildren(), 1);
        EXPECT_TRUE(part->child(0)->isOfType(GxTriStripSet::classTypeID()));
        EXPECT_GT(static_cast<const GxTriStripSet*>(part->child(0))->numTriangles(), 0);
        // The placing group above the part.
        ASSERT_EQ(part->numParents(), 1);
        const GxNode& placed = *part->parent(0);
        // Stays 0 when the parent holds no transform, which is what the block at the origin
        // expects.
        float x = 0.0f;
        for (int i = 0; i < placed.numAttributes(); ++i)
            if (placed.attribute(i)->isOfType(GxXform::classTypeID()))
                x = static_cast<const GxXform*>(placed.attribute(i))->matrix()(3, 0);
        EXPECT_FLOAT_EQ(x, k.x) << k.name;
        // The B-rep behind the display mesh.
        LmPartNode& loadable = const_cast<LmPartNode&>(*part);
        EXPECT_TRUE(loadable.haveBrep());
        ASSERT_TRUE(loadable.ensureBrep());
        ASSERT_TRUE(loadable.brep());
        EXPECT_EQ(loadable.brep()->numFaces(), k.faces) << k.name;
        ASSERT_TRUE(loadable.ensureMetaData());
        GxString unit;
        EXPECT_TRUE(loadable.stringProp("GX_PROP_MEASUREMENT_UNITS", unit));
        EXPECT_EQ(unit, "Millimeters");
    }
    // The world box: the block at the origin, the pin (radius 2, height 8) at x = 20.
    const GxBox3f box = root->bBox(1);
    // The block starts at x 0, and the pin's axis at x = 20 plus its radius 2 gives the maximum x
    // of 22 and the minimum y of -2.
    EXPECT_NEAR(box.min()[0], 0.0f, 1e-3f);
    EXPECT_NEAR(box.max()[0], 22.0f, 1e-3f);
    EXPECT_NEAR(box.min()[1], -2.0f, 1e-3f);
    EXPECT_NEAR(box.max()[2], 10.0f, 1e-3f);
}

// One solid per file, STEP and IGES: the display mesh covers the solid's surface.
TEST_F(CadReaderTest, SingleSolidsInStepAndIges) {
    // The formula reads as two annular caps π(5² − 2²) plus an outer and an inner wall, 2π·5·10
    // and 2π·2·10, which is 182π ≈ 571.8 in all; the block's area is 2 × (10·20 + 20·30 + 10·30) =
    // 2200.
    const double holed = 2 * kPi * (25.0 - 4.0) + 2 * kPi * (5.0 + 2.0) * 10.0;
    struct Case {
        const char* file;
        TopoDS_Shape shape;
        bool iges;
        double area;
    } cases[] = {
        {"block.stp", occtBox(10, 20, 30), false, 2 * (200.0 + 600.0 + 300.0)},
        {"holed.STEP", occtCylinderWithHole(), false, holed},
        {"holed.igs", occtCylinderWithHole(), true, holed},
    };
    for (const Case& k : cases) {
        const std::string path = folder.file(k.file);
        ASSERT_TRUE(k.iges ? writeIges(k.shape, path) : writeStep(k.shape, path)) << k.file;
        auto root = read(path);
        ASSERT_TRUE(root) << k.file;
        double area = 0.0;
        int parts = 0;
        // Walks the tree with an explicit stack, so a node reached through two parents is counted
        // twice and parts == 1 also rules out a duplicated part.
        std::vector<const GxNode*> todo{root.get()};
        while (!todo.empty()) {
            const GxNode* n = todo.back();
            todo.pop_back();
            if (n->isOfType(LmPartNode::classTypeID())) ++parts;
            if (n->isOfType(GxTriStripSet::classTypeID())) area += n->area();
            for (int i = 0; i < n->numChildren(); ++i) todo.push_back(n->child(i));
        }
        EXPECT_EQ(parts, 1) << k.file;
        // The one percent tolerance leaves room for the tessellation of the curved faces, which
        // the display mesh only approximates.
        EXPECT_NEAR(area, k.area, 0.01 * k.area) << k.file;
    }
}

TEST_F(CadReaderTest, BadFilesGiveOneClearError) {
    const std::string good = folder.file("good.step");
    ASSERT_TRUE(writeStep(occtFilletedBlock(1.0), good));
    const std::string bytes = readBytes(good);
    const std::string goodIges = folder.file("good.igs");
    ASSERT_TRUE(writeIges(occtFilletedBlock(1.0), goodIges));
    std::string wrapped = readBytes(goodIges), miscounted = wrapped;
    // Removing the first newline after byte 200 joins two fixed-width lines into one line longer
    // than 80 columns.
    wrapped.erase(wrapped.find('\n', 200), 1);  // two cards on one line
    // rfind('T') lands on the section letter of the terminate line, the file's last card; stepping
    // back 72 columns reaches that line's start, and +31 reaches the last column of its fourth
    // 8-column field, the P count.
    char& lastDigitOfP = miscounted[miscounted.rfind('T') - 72 + 31];  // terminate line
    // Turning 9 into 8 and any other character into 9 always changes the digit, so the stated
    // count no longer matches the section.
    lastDigitOfP = lastDigitOfP == '9' ? '8' : '9';
    const std::string edgeOnly = folder.file("edge.step");
    ASSERT_TRUE(
        writeStep(BRepBuilderAPI_MakeEdge(gp_Pnt(0, 0, 0), gp_Pnt(1, 0, 0)).Edge(), edgeOnly));
    // The first oriented edge made to name itself as its edge.
    std::string looped = bytes;
    const std::string orientedEdge = "ORIENTED_EDGE('',*,*,#";
    const std::size_t oriented = looped.find(orientedEdge);
    ASSERT_NE(oriented, std::string::npos);
    // own is the entity number of the line that holds the first ORIENTED_EDGE, read from the '#'
    // before it up to the first non-digit.
    const std::size_t own = looped.rfind('#', oriented) + 1;
    const std::string self = looped.substr(own, looped.find_first_not_of("0123456789", own) - own);
    const std::size_t element = oriented + orientedEdge.size();
    // The edge reference that follows the two asterisks is overwritten with that same number, so
    // the oriented edge names itself as its edge.
    looped.replace(element, looped.find_first_not_of("0123456789", element) - element, self);
    struct Case {
        const char* what;
        std::string path;
        const char* message;
    } cases[] = {
        {"truncated STEP", folder.write("cut.step", bytes.substr(0, bytes.size() / 2)),
         "not a valid STEP file (corrupt or truncated)"},
        {"garbage STEP", folder.write("junk.stp", "this is not a model\n\x01\x02\x03"),
         "not a valid STEP file (corrupt or truncated)"},
        {"empty STEP", folder.write("empty.step", ""), "not a valid STEP file"},
        {"garbage IGES", folder.write("junk.iges", std::string(400, 'x')), "not a valid IGES file"},
        {"IGES with a wrapped card", folder.write("wrapped.igs", wrapped), "not 80 columns long"},
        {"IGES whose terminate line miscounts", folder.write("miscounted.igs", miscounted),
         "terminate line miscounts section P"},
        {"STEP without solids or faces", edgeOnly, "holds no solids or faces"},
        {"STEP with an oriented edge of itself", folder.write("looped.step", looped),
         "oriented edges that loop"},
    };
    for (const Case& k : cases) {
        // Cleared before each case so that last() reports this case's error and not an earlier
        // one.
        GxErrorState::clear();
        GxModelReader reader;
        // A non-null placeholder that is never dereferenced here, so the check below proves read
        // sets root to null on failure instead of leaving it as it was.
        GxGroup* root = reinterpret_cast<GxGroup*>(1);
        EXPECT_FALSE(reader.read(k.path, root)) << k.what;
        EXPECT_EQ(root, nullptr) << k.what;
        const GxError& e = GxErrorState::last();
        EXPECT_EQ(e.className, "GxModelReader") << k.what;
        EXPECT_EQ(e.code, 1u) << k.what;
        EXPECT_NE(e.message.find(k.message), std::string::npos) << k.what << ": " << e.message;
    }
    // The upper- and mixed-case names show that the extension check ignores case.
    EXPECT_TRUE(GxModelReader::isExtensionSupported("part.IGS"));
    EXPECT_TRUE(GxModelReader::isExtensionSupported("part.Step"));
}

}  // namespace
