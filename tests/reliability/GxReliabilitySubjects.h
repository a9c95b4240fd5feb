#pragma once
// What the reliability tests run and look at: every registered simplifier, optimizer and
// graph optimizer as a runnable subject (found by walking the type registry, so a class
// registered later is picked up without touching the tests), a small model holding every
// kind of node and attribute, an exact digest of a graph and a check of its parent links.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxBase.h"
#include "toolkit/GxGroup.h"
#include "toolkit/GxNode.h"

namespace gxtest {

// One registered class made ready to run. `run` applies it once to `input`: a simplifier
// reads it and hands back a new node; an optimizer rewrites it in place and hands back the
// (possibly new) root. `result` carries one reference; 0 means failure (GxErrorState).
class Subject {
public:
    virtual ~Subject() = default;
    const std::string& name() const { return m_name; }
    // Whether `run` rewrites its input (optimizers): such subjects get a copy.
    virtual bool inPlace() const = 0;
    virtual unsigned run(GxNode& input, GxAutoPtr<GxNode>& result) = 0;

protected:
    explicit Subject(std::string name) : m_name(std::move(name)) {}

private:
    std::string m_name;
};

struct SubjectList {
    std::vector<std::unique_ptr<Subject>> subjects;
    // Registered classes that cannot run here, each with the reason ("no render context").
    std::vector<std::string> skipped;
    // Registered concrete classes nobody knows how to make (no factory, no maker below):
    // a test fails on them so that a new class is never silently left out.
    std::vector<std::string> unknown;
};

// Every registered subclass of GxSimplifier or GxOptimizer, and GxGraphOptimizer, made by
// its factory (or by the few makers kept here for classes registered without one) and
// prepared with what it needs to run on `model` (cameras and a render context for the
// image-based simplifiers when the machine can render). The library must be started.
SubjectList registeredSubjects(const GxNode& model);

// A small model with every kind of node and attribute: groups with names, translations, a
// rotation and a mirror (negative scale); materials; a shape with normals, colours and
// texture coordinates; a shape shared by two parents and reached through an instance; a
// level-of-detail node with a fine and a coarse child; a part with its B-rep.
GxAutoPtr<GxGroup> makeCompleteModel();

// An exact digest of everything reachable from `root`: node types, names, flags,
// properties, attributes (matrices, colours), shape data bit for bit, and which nodes are
// shared (by the order of first visit, not by address).
std::uint64_t graphDigest(const GxNode& root);

// Empty when every child lists its parent as often as the parent lists the child and the
// graph has no cycle; otherwise what is wrong.
std::string graphFault(const GxNode& root);

// A deep copy made with the failure hook disarmed.
GxAutoPtr<GxNode> copyOf(const GxNode& node);

}  // namespace gxtest
