/*
 * Builds the subjects the reliability tests share, plus the model, digest and graph checks they
 * judge results by. registeredSubjects walks the type registry and makes an object for each
 * simplifier, optimizer or graph optimizer type, either through the type's factory or through
 * makeWithoutFactory. prepare then gives each object what it needs, such as hull planes or a
 * render context, and the object is wrapped in a Subject whose run(input, result) looks the same
 * for every kind. graphDigest hashes a whole graph, including which nodes are shared, so results
 * can be compared as one number. graphFault finds cycles, null children and parent lists that
 * disagree with child lists, and copyOf gives each run its own deep copy.
 */
#include "reliability/GxReliabilitySubjects.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "brep/GxBrepSimplifier.h"
#include "hull/GxConvexHullSimplifier.h"
#include "hull/GxHullSimplifier.h"
#include "optimize/GxCrossSectionUtil.h"
#include "optimize/GxGraphOptimizer.h"
#include "optimize/GxOptimizer.h"
#include "optimize/GxQuadFlipper.h"
#include "render/GxReliefSimplifier.h"
#include "render/GxVisibilitySimplifier.h"
#include "support/GxTestBreps.h"
#include "support/GxTestShapes.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxInstance.h"
#include "toolkit/GxLOD.h"
#include "toolkit/GxMaterial.h"
#include "toolkit/GxPlatform.h"
#include "toolkit/GxSimplifier.h"
#include "toolkit/GxSphere3f.h"
#include "toolkit/GxStringPropAtom.h"
#include "toolkit/GxType.h"
#include "toolkit/GxVertexShape.h"
#include "toolkit/GxXform.h"
#include "toolkit/LmPartNode.h"
#include "toolkit/render/GxEglRenderContext.h"

namespace gxtest {

namespace {

// --- subjects ---------------------------------------------------------------------------

class SimplifierSubject : public Subject {
public:
    SimplifierSubject(std::string name, GxAutoPtr<GxBase> object)
        : Subject(std::move(name)), m_object(std::move(object)) {}
    bool inPlace() const override { return false; }
    // Not in place: apply leaves `input` alone and hands back a new root through `out`, and
    // `result` takes over that reference. If `out` stays null, `result` is empty.
    unsigned run(GxNode& input, GxAutoPtr<GxNode>& result) override {
        GxNode* out = nullptr;
        const unsigned ok = simplifier().apply(input, out);
        result = GxAutoPtr<GxNode>::adopt(out);
        return ok;
    }
    // The cast holds because registeredSubjects makes this subject only for types that are
    // GxSimplifier.
    GxSimplifier& simplifier() { return static_cast<GxSimplifier&>(*m_object); }

private:
    GxAutoPtr<GxBase> m_object;
};

class OptimizerSubject : public Subject {
public:
    OptimizerSubject(std::string name, GxAutoPtr<GxBase> object)
        : Subject(std::move(name)), m_object(std::move(object)) {}
    bool inPlace() const override { return true; }
    unsigned run(GxNode& input, GxAutoPtr<GxNode>& result) override {
        GxNode* root = nullptr;
        const unsigned ok = static_cast<GxOptimizer&>(*m_object).apply(input, root);
        // On failure `result` is emptied even when apply set `root`, so a failed run hands back
        // nothing.
        result.reset(ok ? root : nullptr);  // the root carries no reference of its own
        return ok;
    }

private:
    GxAutoPtr<GxBase> m_object;
};

class GraphOptimizerSubject : public Subject {
public:
    GraphOptimizerSubject(std::string name, GxAutoPtr<GxBase> object)
        : Subject(std::move(name)), m_object(std::move(object)) {}
    bool inPlace() const override { return true; }
    unsigned run(GxNode& input, GxAutoPtr<GxNode>& result) override {
        // `root` holds its own reference to `input`, so optimize may replace the root; the caller
        // still owns `input`.
        GxAutoPtr<GxNode> root(&input);
        // The same pass selection is used for every run, so clean and failed runs of one object
        // can be compared.
        const int everyPass = 31;
        const unsigned ok = static_cast<GxGraphOptimizer&>(*m_object).optimize(everyPass, root);
        // On failure the root is dropped from `result`; the caller still holds `input`, and the
        // sweep's graphFault check runs on that.
        result = ok ? std::move(root) : GxAutoPtr<GxNode>();
        return ok;
    }

private:
    GxAutoPtr<GxBase> m_object;
};

// --- making the objects -------------------------------------------------------------------

// Classes the type system cannot create (registered without a factory) but that run.
GxAutoPtr<GxBase> makeWithoutFactory(const std::string& name) {
    // Any other name returns empty. registeredSubjects then counts the type as unknown, or as an
    // abstract base when it has registered subtypes.
    GxAutoPtr<GxBase> made;
    if (name == "GxQuadFlipper") {
        auto* flipper = new GxQuadFlipper;
        unsigned every = 0;
        // The loop sets the ten bits 1, 2, 4, ... 512, so `every` is 1023.
        for (unsigned bit = 1; bit <= 512; bit <<= 1) every |= bit;
        flipper->setOperation(GxBitField<1>{every});
        made.reset(flipper);
    } else if (name == "GxCrossSectionUtil") {
        made.reset(new GxCrossSectionUtil);
    } else if (name == "GxBrepSimplifier") {
        made.reset(new GxBrepSimplifier);
    }
    return made;
}

bool hasRegisteredSubtype(const GxType& type) {
    for (std::size_t i = 0; i < GxType::registeredCount(); ++i) {
        const GxType* t = GxType::registeredType(i);
        // Only direct subtypes count, and a type that lists itself as its own parent is ignored.
        if (t != &type && t->parent() == &type) return true;
    }
    return false;
}

// The one render context of the process, made on first use; null where nothing renders.
GxEglRenderContext* sharedRenderContext(std::string& why) {
    static GxAutoPtr<GxEglRenderContext> context;
    static std::string failure;
    // The statics make creation happen once per process: every later caller gets the same context,
    // or the same failure text through `why`.
    static bool tried = false;
    if (!tried) {
        tried = true;
        GxEglRenderContext* raw = nullptr;
        // The context is 64 by 64.
        if (GxEglRenderContext::create(64, 64, raw))
            context = GxAutoPtr<GxEglRenderContext>::adopt(raw);
        else
            failure = GxErrorState::last().toString();
        // The error state is cleared whether creation succeeded or not, so create's report does
        // not appear in the error checks of the first test run.
        GxErrorState::clear();
    }
    why = failure;
    return context.get();
}

// Gives the image-based simplifiers their context and cameras; false (with `why`) when the
// machine cannot render.
bool prepare(GxBase& object, const GxNode& model, std::string& why) {
    // The convex hull simplifier passes or fails on initialize(); the hull simplifier always
    // passes once its cube face and edge planes are added.
    if (object.isOfType(GxConvexHullSimplifier::classTypeID()))
        return static_cast<GxConvexHullSimplifier&>(object).initialize();
    if (object.isOfType(GxHullSimplifier::classTypeID())) {
        auto& hull = static_cast<GxHullSimplifier&>(object);
        hull.AddCubeFacePlanes();
        hull.AddCubeEdgePlanes();
        return true;
    }
    const bool needsContext = object.isOfType(GxVisibilitySimplifier::classTypeID()) ||
                              object.isOfType(GxReliefSimplifier::classTypeID());
    if (!needsContext) return true;
    // Only the visibility and relief simplifiers reach this point, so a machine without rendering
    // skips just those two.
    GxEglRenderContext* context = sharedRenderContext(why);
    if (!context) {
        why = "no render context (" + why + ")";
        return false;
    }
    if (object.isOfType(GxVisibilitySimplifier::classTypeID())) {
        auto& v = static_cast<GxVisibilitySimplifier&>(object);
        // The culling cameras are set around a sphere made from `model`'s bounding box, so they
        // depend on the model given to registeredSubjects.
        return v.setRenderContext(context) &&
               v.addDefaultCullingCameras(GxSphere3f(model.bBox(1)), 0);
    }
    auto& r = static_cast<GxReliefSimplifier&>(object);
    return r.setRenderContext(context) && r.addDefaultImagingCameras(&model, context);
}

// --- digest -------------------------------------------------------------------------------

struct Digest {
    // Each byte is xored into `h`, and `h` is then multiplied by a fixed constant, wrapping modulo
    // 2^64. Equal byte streams therefore always give equal digests.
    std::uint64_t h = 1469598103934665603ull;
    void bytes(const void* p, std::size_t n) {
        const auto* c = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ c[i]) * 1099511628211ull;
    }
    void text(const std::string& s) {
        // The length is hashed before the characters, so "ab" followed by "c" does not hash the
        // same as "a" followed by "bc".
        number(s.size());
        bytes(s.data(), s.size());
    }
    template <class T>
    void number(T v) {
        // This hashes the value's raw bytes, so the argument's type width is part of the digest:
        // an int and a size_t of the same value differ.
        bytes(&v, sizeof v);
    }
    template <class T>
    void list(const GxVec<T>& v) {
        number(v.length());
        // The length goes in first; the data of an empty list is never read.
        if (v.length()) bytes(v.data(), sizeof(T) * std::size_t(v.length()));
    }
};

void digestAttribute(Digest& d, const GxAttribute& a) {
    // Every attribute adds its type name. Only a transform (its 16 matrix floats) and a material
    // (four colours and shininess) add their contents.
    d.text(a.type().name());
    if (a.isOfType(GxXform::classTypeID())) {
        d.bytes(static_cast<const GxXform&>(a).matrix().data(), 16 * sizeof(float));
    } else if (a.isOfType(GxMaterial::classTypeID())) {
        const auto& m = static_cast<const GxMaterial&>(a);
        for (const GxVec4f* c : {&m.ambient(), &m.diffuse(), &m.specular(), &m.emissive()})
            d.bytes(c, sizeof *c);
        d.number(m.shininess());
    }
}

// A depth-first walk in which each node gets an index in the order of its first visit. A later
// visit writes -1 - index instead of the subtree: a second visit to the root (index 0) writes -1,
// and one to index 3 writes -4. One node shared by two parents therefore differs from two equal
// copies.
void digestNode(Digest& d, const GxNode& node, std::map<const GxNode*, int>& seen) {
    auto known = seen.find(&node);
    if (known != seen.end()) {  // shared: refer to its first visit
        d.number(-1 - known->second);
        return;
    }
    seen.emplace(&node, int(seen.size()));
    d.text(node.type().name());
    d.text(node.name());
    d.number(node.flags());
    d.number(node.numProps());
    // Properties are hashed in the order props() yields them. Only a string property's value is
    // hashed; other properties add just their type name.
    for (const auto& prop : node.props()) {
        d.text(prop.first);
        d.text(prop.second ? std::string(prop.second->type().name()) : "null");
        if (prop.second && prop.second->isOfType(GxStringPropAtom::classTypeID()))
            d.text(static_cast<const GxStringPropAtom&>(*prop.second).value());
    }
    d.number(node.numAttributes());
    for (int i = 0; i < node.numAttributes(); ++i) digestAttribute(d, *node.attribute(i));
    if (node.isOfType(GxVertexShape::classTypeID())) {
        const auto& s = static_cast<const GxVertexShape&>(node);
        d.number(unsigned(s.normalBinding()));
        d.number(unsigned(s.texCoordBinding()));
        d.number(unsigned(s.colorBinding()));
        d.list(s.primitiveLengths());
        d.list(s.vertexList());
        d.list(s.normalList());
        d.list(s.colorList());
        d.list(s.texCoordList());
    }
    d.number(node.numChildren());
    for (int i = 0; i < node.numChildren(); ++i) {
        const GxNode* c = node.child(i);
        if (c)
            digestNode(d, *c, seen);
        else
            d.number(0x7fffffff);
    }
}

// How often each parent is listed by a child, counted once per child: a node shared by
// thousands of parents is checked against each of them without a scan of its list.
using ParentCounts = std::map<const GxNode*, std::map<const GxNode*, int>>;

// A child's parent list is counted once, on the first query, and kept in `counts`. For a node
// under 10,000 parents that means one pass over its list, and after that each parent is a map
// lookup. The result is 0 when the child does not list `parent` at all.
int timesListed(const GxNode& child, const GxNode& parent, ParentCounts& counts) {
    auto found = counts.find(&child);
    if (found == counts.end()) {
        found = counts.emplace(&child, std::map<const GxNode*, int>()).first;
        for (int p = 0; p < child.numParents(); ++p) ++found->second[child.parent(p)];
    }
    const auto listed = found->second.find(&parent);
    return listed == found->second.end() ? 0 : listed->second;
}

// `onPath` holds the nodes on the current path, so meeting one again means a cycle. `done` holds
// nodes already checked, so a shared subtree is walked only once. The first fault found ends the
// walk.
bool findFault(const GxNode& node, std::set<const GxNode*>& onPath, std::set<const GxNode*>& done,
               ParentCounts& counts, std::string& fault) {
    if (onPath.count(&node)) {
        fault = "cycle through a " + std::string(node.type().name());
        return true;
    }
    if (done.count(&node)) return false;
    onPath.insert(&node);
    // Repeats are counted: a parent that lists a child twice must appear twice in that child's
    // parent list, otherwise the fault reads "... lists its ... parent 1 times, the parent lists
    // it 2 times".
    std::map<const GxNode*, int> childCounts;
    for (int i = 0; i < node.numChildren(); ++i) {
        if (!node.child(i)) {
            fault = "a null child under a " + std::string(node.type().name());
            return true;
        }
        ++childCounts[node.child(i)];
    }
    // The lists are compared from the parent's side only: the check starts at each parent and asks
    // how often its children list it.
    for (const auto& entry : childCounts) {
        const GxNode& c = *entry.first;
        const int listed = timesListed(c, node, counts);
        if (listed != entry.second) {
            fault = std::string(c.type().name()) + " lists its " + node.type().name() + " parent " +
                    std::to_string(listed) + " times, the parent lists it " +
                    std::to_string(entry.second) + " times";
            return true;
        }
        if (findFault(c, onPath, done, counts, fault)) return true;
    }
    onPath.erase(&node);
    done.insert(&node);
    return false;
}

void addStamp(GxNode& node, const char* name) {
    // The stamp is a string property, so its text becomes part of graphDigest.
    node.addProp(gxPropName, GxAutoPtr<GxStringPropAtom>(new GxStringPropAtom(name)).get());
}

// Makes n strips, one per row j. Each strip zigzags between rows j+1 and j (k = 1, then 0), giving
// 2(n+1) vertices: n = 6 gives 6 strips of 14. Heights are 0.1 * ((7i + 3(j+k)) mod 5) / 5, so
// they range from 0 to 0.08.
GxAutoPtr<GxTriStripSet> makeDressedPatch(int n) {
    // An n x n wavy height field as strips, with normals, colours and texture coordinates.
    GxAutoPtr<GxTriStripSet> s(new GxTriStripSet(GxVertexShape::PerVertex, GxVertexShape::PerVertex,
                                                 GxVertexShape::PerVertex));
    for (int j = 0; j < n; ++j) {
        std::vector<float> v, nrm, col, uv;
        for (int i = 0; i <= n; ++i)
            for (int k = 1; k >= 0; --k) {
                const float x = float(i) / n, y = float(j + k) / n;
                v.insert(v.end(), {x, y, 0.1f * float((i * 7 + (j + k) * 3) % 5) / 5.0f});
                nrm.insert(nrm.end(), {0.0f, 0.0f, 1.0f});
                col.insert(col.end(), {x, y, 0.5f});
                uv.insert(uv.end(), {x, y});
            }
        const int count = int(v.size() / 3);
        s->addPrimitive(GxStrideIter(v.data(), count), GxStrideIter(nrm.data(), count),
                        GxStrideIter(col.data(), count), GxStrideIter(uv.data(), count, 2));
    }
    return s;
}

}  // namespace

// Types are visited in registry index order, so two calls give the same classes in the same order,
// each time as new objects. A type that is none of the three kinds is passed over.
SubjectList registeredSubjects(const GxNode& model) {
    SubjectList list;
    for (std::size_t i = 0; i < GxType::registeredCount(); ++i) {
        const GxType& type = *GxType::registeredType(i);
        const bool simplifier = type.isA(GxSimplifier::classTypeID());
        const bool optimizer = type.isA(GxOptimizer::classTypeID());
        const bool graphOptimizer = type.isA(GxGraphOptimizer::classTypeID());
        if (!simplifier && !optimizer && !graphOptimizer) continue;
        const std::string name = type.name();
        GxAutoPtr<GxBase> object = GxAutoPtr<GxBase>::adopt(type.createInstance());
        if (!object) object = makeWithoutFactory(name);
        if (!object) {
            if (!hasRegisteredSubtype(type)) list.unknown.push_back(name);
            // Without an object the type is reported as unknown, unless some registered type names
            // it as parent.
            continue;  // an abstract base: its subclasses are swept
        }
        std::string why;
        if (!prepare(*object, model, why)) {
            list.skipped.push_back(name + ": " + why);
            continue;
        }
        // The simplifier check comes first, so a type that is both a simplifier and an optimizer
        // is run as a simplifier.
        if (simplifier)
            list.subjects.emplace_back(new SimplifierSubject(name, std::move(object)));
        else if (optimizer)
            list.subjects.emplace_back(new OptimizerSubject(name, std::move(object)));
        else
            list.subjects.emplace_back(new GraphOptimizerSubject(name, std::move(object)));
    }
    return list;
}

// One model that holds materials, transforms, a shape with per-vertex normals, colours and texture
// coordinates, a shape shared by a group and an instance, a level-of-detail node and a part with a
// B-rep.
GxAutoPtr<GxGroup> makeCompleteModel() {
    GxAutoPtr<GxGroup> root(new GxGroup);
    addStamp(*root, "model");
    root->appendAttribute(makeMaterial(0.8f, 0.8f, 0.8f).get());

    // A moved, turned group with a box and the dressed patch.
    GxAutoPtr<GxGroup> turned(new GxGroup);
    addStamp(*turned, "turned");
    const GxMatrix4f turn =
        GxMatrix4f::rotation(GxVec3f(0, 0, 1), 0.3f) * GxMatrix4f::translation(2, 0, 0);
    turned->appendAttribute(GxAutoPtr<GxXform>(new GxXform(turn)).get());
    GxAutoPtr<GxTriStripSet> box = makeBoxShape(GxBox3f(0, 0, 0, 1, 0.5f, 0.25f));
    turned->addChild(box.get());
    GxAutoPtr<GxTriStripSet> patch = makeDressedPatch(6);
    patch->appendAttribute(makeMaterial(0.2f, 0.6f, 0.9f).get());
    turned->addChild(patch.get());
    root->addChild(turned.get());

    // The same box again under a mirror, through an instance.
    GxAutoPtr<GxGroup> mirrored(new GxGroup);
    addStamp(*mirrored, "mirrored");
    mirrored->appendAttribute(GxAutoPtr<GxXform>(new GxXform(GxMatrix4f::scaling(-1, 1, 1))).get());
    // The instance refers to `box`, the same shape used under `turned`, so the graph holds a
    // shared node for the digest and for graphFault.
    GxAutoPtr<GxInstance> instance(new GxInstance(box.get()));
    mirrored->addChild(instance.get());
    root->addChild(mirrored.get());

    // Two levels of detail of a sphere.
    GxAutoPtr<GxLOD> lod(new GxLOD);
    lod->appendAttribute(makeTranslation(0, 3, 0).get());
    lod->addChild(makeSphereShape(0.75f, 6, 10).get());
    lod->addChild(makeSphereShape(0.75f, 3, 5).get());
    root->addChild(lod.get());

    // A part with its B-rep and its mesh.
    GxAutoPtr<LmPartNode> part(new LmPartNode);
    addStamp(*part, "part");
    part->appendAttribute(makeTranslation(-3, 0, 0).get());
    GxAutoPtr<GxBrep> brep = makeBoxBrep(GxVec3d(0, 0, 0), GxVec3d(1, 1, 1));
    part->setBrep(brep.get());
    part->addChild(makeBoxShape(GxBox3f(0, 0, 0, 1, 1, 1)).get());
    root->addChild(part.get());
    return root;
}

std::uint64_t graphDigest(const GxNode& root) {
    Digest d;
    // A new `seen` map for each call starts the visit indices at 0, so equal graphs give equal
    // digests.
    std::map<const GxNode*, int> seen;
    digestNode(d, root, seen);
    return d.h;
}

// Returns an empty string when no fault is found; otherwise it describes the first fault met.
std::string graphFault(const GxNode& root) {
    std::set<const GxNode*> onPath, done;
    ParentCounts counts;
    std::string fault;
    findFault(root, onPath, done, counts, fault);
    return fault;
}

GxAutoPtr<GxNode> copyOf(const GxNode& node) {
    // The allocation hook is disarmed before the copy, so the copy never fails because of the
    // sweep; runOnce sets it only after copying.
    GxPlatform::failAllocationAfter(0);
    GxNode* out = nullptr;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function that
    // returns a value. A failed copy gives an empty pointer.
    EXPECT_TRUE(node.deepCopy(out)) << GxErrorState::last().toString();
    return GxAutoPtr<GxNode>::adopt(out);
}

}  // namespace gxtest
