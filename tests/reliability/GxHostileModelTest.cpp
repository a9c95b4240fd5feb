// Hostile models, generated here, through every registered simplifier and optimizer and
// through the tool: coincident points, a lone triangle, zero-area fans, a Moebius strip, fans
// of 1,000 triangles around one vertex, non-manifold bow-ties and fins, huge and tiny
// coordinates, thousands of copies of one triangle, a deep chain of groups, a node shared by
// thousands of parents, an empty level-of-detail node. Every run must end: with a
// well-formed, finite result, or with a clear error; a simplifier's input stays as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>

#include "io/GxModelWriter.h"
#include "reliability/GxReliabilitySubjects.h"
#include "reliability/GxToolRun.h"
#include "support/GxSimpLibTest.h"
#include "support/GxTestShapes.h"
#include "toolkit/GxLOD.h"
#include "toolkit/GxVertexShape.h"

using namespace gxtest;

namespace {

const double kPi = 3.14159265358979323846;

// A shape with one three-vertex strip per triangle of `indices`.
GxAutoPtr<GxTriStripSet> soup(const std::vector<GxVec3f>& points, const std::vector<int>& indices) {
    GxAutoPtr<GxTriStripSet> s(new GxTriStripSet);
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        const float v[9] = {
            points[indices[t]].x(),     points[indices[t]].y(),     points[indices[t]].z(),
            points[indices[t + 1]].x(), points[indices[t + 1]].y(), points[indices[t + 1]].z(),
            points[indices[t + 2]].x(), points[indices[t + 2]].y(), points[indices[t + 2]].z()};
        s->addPrimitive(GxStrideIter(v, 3), GxStrideIter(), GxStrideIter(), GxStrideIter());
    }
    return s;
}

GxAutoPtr<GxGroup> holding(GxNode* node) {
    GxAutoPtr<GxGroup> root(new GxGroup);
    root->addChild(node);
    return root;
}

GxAutoPtr<GxGroup> coincidentPoints() {
    std::vector<int> idx;
    for (int t = 0; t < 20; ++t) idx.insert(idx.end(), {3 * t, 3 * t + 1, 3 * t + 2});
    return holding(soup(std::vector<GxVec3f>(60, GxVec3f(1, 1, 1)), idx).get());
}

GxAutoPtr<GxGroup> singleTriangle() {
    return holding(soup({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}).get());
}

// Fans whose triangles have no area: every point on one line, and fans around a point
// repeated.
GxAutoPtr<GxGroup> zeroAreaFans() {
    std::vector<GxVec3f> p;
    std::vector<int> idx;
    for (int i = 0; i < 12; ++i) p.push_back(GxVec3f(float(i), 0, 0));
    for (int i = 1; i + 1 < 12; ++i) idx.insert(idx.end(), {0, i, i + 1});
    const int c = int(p.size());
    for (int i = 0; i < 8; ++i) p.push_back(GxVec3f(5, 5, 5));
    for (int i = 1; i + 1 < 8; ++i) idx.insert(idx.end(), {c, c + i, c + i + 1});
    return holding(soup(p, idx).get());
}

// A closed cylinder of 1,000 sides: each cap a fan of 1,000 triangles around its centre,
// the vertex of highest valence a model is likely to bring (a finely divided circular face).
GxAutoPtr<GxGroup> fineCylinder() {
    const int n = 1000;
    std::vector<GxVec3f> p = {{0, 0, 0}, {0, 0, 1}};
    for (int z = 0; z < 2; ++z)
        for (int i = 0; i < n; ++i)
            p.push_back(GxVec3f(float(std::cos(2 * kPi * i / n)), float(std::sin(2 * kPi * i / n)),
                                float(z)));
    std::vector<int> idx;
    for (int i = 0; i < n; ++i) {
        const int a = 2 + i, b = 2 + (i + 1) % n, c = a + n, d = b + n;
        idx.insert(idx.end(), {0, b, a, 1, c, d, a, b, d, a, d, c});
    }
    return holding(soup(p, idx).get());
}

GxAutoPtr<GxGroup> moebiusStrip() {
    const int n = 48;
    std::vector<GxVec3f> p;
    for (int i = 0; i < n; ++i) {
        const double u = 2 * kPi * i / n;
        for (int k = 0; k < 2; ++k) {
            const double v = k ? 0.4 : -0.4;
            p.push_back(GxVec3f(float((1 + v * std::cos(u / 2)) * std::cos(u)),
                                float((1 + v * std::cos(u / 2)) * std::sin(u)),
                                float(v * std::sin(u / 2))));
        }
    }
    std::vector<int> idx;
    for (int i = 0; i < n; ++i) {
        const int a = 2 * i, b = 2 * i + 1;
        // The last band meets the first turned over.
        const int c = i + 1 < n ? 2 * (i + 1) : 1, d = i + 1 < n ? 2 * (i + 1) + 1 : 0;
        idx.insert(idx.end(), {a, c, b, b, c, d});
    }
    return holding(soup(p, idx).get());
}

// Two triangles meeting at one vertex, and three triangles on one edge.
GxAutoPtr<GxGroup> bowTieAndFin() {
    const std::vector<GxVec3f> p = {{0, 0, 0},     {-1, 1, 0},  {-1, -1, 0}, {1, 1, 0},
                                    {1, -1, 0},    {3, 0, 0},   {3, 1, 0},   {4, 0.5f, 1},
                                    {4, 0.5f, -1}, {2, 0.5f, 0}};
    return holding(soup(p, {0, 1, 2, 0, 4, 3, 5, 6, 7, 6, 5, 8, 5, 6, 9}).get());
}

GxAutoPtr<GxGroup> scaledSphere(float scale) {
    GxAutoPtr<GxTriStripSet> s = makeSphereShape(1.0f, 6, 10);
    for (GxVec3f& v : s->vertexList()) v = v * scale;
    return holding(s.get());
}

GxAutoPtr<GxGroup> copiesOfOneTriangle() {
    std::vector<int> idx;
    for (int t = 0; t < 10000; ++t) idx.insert(idx.end(), {0, 1, 2});
    return holding(soup({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, idx).get());
}

GxAutoPtr<GxGroup> deepChain() {
    GxAutoPtr<GxGroup> root(new GxGroup);
    GxAutoPtr<GxGroup> at = root;
    for (int depth = 0; depth < 1000; ++depth) {
        GxAutoPtr<GxGroup> next(new GxGroup);
        if (depth % 100 == 0) next->appendAttribute(makeTranslation(0.01f, 0, 0).get());
        at->addChild(next.get());
        at = next;
    }
    at->addChild(makeBoxShape(GxBox3f(0, 0, 0, 1, 1, 1)).get());
    return root;
}

GxAutoPtr<GxGroup> sharedUnderManyParents() {
    GxAutoPtr<GxGroup> root(new GxGroup);
    GxAutoPtr<GxTriStripSet> shared = soup({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    for (int k = 0; k < 10000; ++k) {
        GxAutoPtr<GxGroup> parent(new GxGroup);
        parent->appendAttribute(makeTranslation(float(k % 100), float(k / 100), 0).get());
        parent->addChild(shared.get());
        root->addChild(parent.get());
    }
    return root;
}

GxAutoPtr<GxGroup> emptyLOD() {
    GxAutoPtr<GxGroup> root = holding(GxAutoPtr<GxLOD>(new GxLOD).get());
    root->addChild(makeBoxShape(GxBox3f(0, 0, 0, 1, 1, 1)).get());
    return root;
}

struct HostileCase {
    const char* name;
    std::function<GxAutoPtr<GxGroup>()> make;
};

const std::vector<HostileCase>& hostileCases() {
    static const std::vector<HostileCase> cases = {
        {"coincident points", coincidentPoints},
        {"single triangle", singleTriangle},
        {"zero-area fans", zeroAreaFans},
        {"Moebius strip", moebiusStrip},
        {"cylinder of 1,000 sides", fineCylinder},
        {"bow-tie and fin", bowTieAndFin},
        {"1e30 coordinates", [] { return scaledSphere(1e30f); }},
        {"1e-30 coordinates", [] { return scaledSphere(1e-30f); }},
        {"10,000 copies of one triangle", copiesOfOneTriangle},
        {"1,000-deep group chain", deepChain},
        {"one node under 10,000 parents", sharedUnderManyParents},
        {"LOD without children", emptyLOD},
    };
    return cases;
}

// Pairs of (model, class) still open: printed, not run, until fixed.
struct KnownFault {
    const char* model;
    const char* subject;
    const char* what;
};
const std::vector<KnownFault> kKnownFaults = {};

const KnownFault* knownFault(const char* model, const std::string& subject) {
    for (const KnownFault& k : kKnownFaults)
        if (subject == k.subject && std::string(model) == k.model) return &k;
    return nullptr;
}

// Empty when every coordinate under `node` is finite.
std::string nonFinite(const GxNode& node) {
    if (node.isOfType(GxVertexShape::classTypeID())) {
        const auto& s = static_cast<const GxVertexShape&>(node);
        for (const GxVec3f& v : s.vertexList())
            if (!std::isfinite(v.x()) || !std::isfinite(v.y()) || !std::isfinite(v.z()))
                return "a non-finite vertex in a " + std::string(node.type().name());
    }
    for (int i = 0; i < node.numChildren(); ++i) {
        const std::string bad = node.child(i) ? nonFinite(*node.child(i)) : "";
        if (!bad.empty()) return bad;
    }
    return "";
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class HostileModelTest : public SimpLibTest {};

TEST_F(HostileModelTest, EverySimplifierEndsWithASoundResultOrAClearError) {
    for (const HostileCase& c : hostileCases()) {
        const auto caseStart = std::chrono::steady_clock::now();
        GxAutoPtr<GxGroup> model = c.make();
        const std::uint64_t before = graphDigest(*model);
        SubjectList list = registeredSubjects(*model);
        ASSERT_GE(list.subjects.size(), 10u) << c.name;
        for (auto& subject : list.subjects) {
            SCOPED_TRACE(std::string(c.name) + " through " + subject->name());
            if (const KnownFault* k = knownFault(c.name, subject->name())) {
                std::printf("[ KNOWN    ] %s through %s: %s\n", c.name, subject->name().c_str(),
                            k->what);
                continue;
            }
            GxAutoPtr<GxNode> input =
                subject->inPlace() ? copyOf(*model) : GxAutoPtr<GxNode>(model.get());
            GxAutoPtr<GxNode> result;
            GxErrorState::clear();
            const auto start = std::chrono::steady_clock::now();
            const unsigned ok = subject->run(*input, result);
            const double seconds = secondsSince(start);
            if (seconds > 1.0)
                std::printf("[ SLOW     ] %s through %s: %.2f s\n", c.name, subject->name().c_str(),
                            seconds);
            if (ok) {
                EXPECT_FALSE(GxErrorState::hasError() && GxErrorState::last().code == 20)
                    << "succeeded after a failed allocation: " << GxErrorState::last().toString();
            } else {
                // A clear error: recorded, with a code and words.
                const GxError& e = GxErrorState::last();
                EXPECT_TRUE(GxErrorState::hasError()) << "failed without an error";
                EXPECT_NE(e.code, 0u) << e.toString();
                EXPECT_FALSE(e.message.empty()) << e.toString();
            }
            if (result) {  // a result, even one handed back with a failure, is sound
                EXPECT_EQ(graphFault(*result), "");
                EXPECT_EQ(nonFinite(*result), "");
            }
            if (subject->inPlace())
                EXPECT_EQ(graphFault(*input), "");
            else
                EXPECT_EQ(graphDigest(*model), before) << "the input changed";
        }
        std::printf("[ HOSTILE  ] %-32s %6.2f s\n", c.name, secondsSince(caseStart));
    }
}

#ifdef GXSIMP_TOOL
// The tool on files holding the hostile models: every command ends, with its result or one
// error line, and no sanitizer report. Each model goes through one of the commands, in turn
// (a start of the tool under the sanitizers costs more than most of these runs).
TEST_F(HostileModelTest, TheToolEndsCleanlyOnEveryHostileFile) {
    ScratchFolder scratch;
    const std::vector<std::vector<std::string>> commands = {
        {"lod", "--levels", "0.5,0.1", "--no-distance", "--format", "glb"},
        {"optimize", "--quadflip", "1023", "--tidy", "31", "--spatial"},
        {"lod", "--levels", "0.3", "--method", "pro", "--no-distance", "--format", "ply"},
        {"hull"},
        {"collocate", "--ratio", "0.01"},
        {"info"},
    };
    std::size_t index = 0;
    for (const HostileCase& c : hostileCases()) {
        GxAutoPtr<GxGroup> model = c.make();
        const std::string ext = (index % 2) ? ".glb" : ".ply";
        const std::string file = scratch.file("case" + std::to_string(index) + ext);
        const auto& command = commands[index % commands.size()];
        ++index;
        if (!GxModelWriter().write(*model, file.c_str())) {
            // Nothing to write (no triangles a file can hold): the writer says so.
            EXPECT_NE(GxErrorState::last().code, 0u) << c.name;
            continue;
        }
        if (const KnownFault* k = knownFault(c.name, "gxsimp " + command[0])) {
            std::printf("[ KNOWN    ] %s through gxsimp %s: %s\n", c.name, command[0].c_str(),
                        k->what);
            continue;
        }
        std::vector<std::string> args = command;
        args.insert(args.begin() + 1, file);
        const std::string out = scratch.file("out");
        if (command[0] == "lod")
            args.insert(args.end(), {"-o", out});
        else if (command[0] != "info")
            args.insert(args.end(), {"-o", out + ".glb"});
        const auto start = std::chrono::steady_clock::now();
        const ToolRun run = runTool(scratch, args, 60);
        std::printf("[ TOOL     ] %-32s %-10s %6.2f s\n", c.name, command[0].c_str(),
                    secondsSince(start));
        EXPECT_TRUE(run.endedCleanly()) << c.name << ": gxsimp " << command[0];
    }
}
#endif

}  // namespace
