#pragma once
// GxSpatialHier: regroups a model spatially.
//
// apply(graph) collects the subject nodes below the root group: shapes, level-of-detail
// nodes, parts (LmPartNode) and nodes a host flagged with GxNode::WrapFlag; a subject is
// not searched below, so a part inside a part moves with its enclosing part. The root's
// former children are detached and the subjects hang again under the root in a tree of new
// GxGroup nodes, built by splitting the records at the middle of their union box along its
// longest axis: records wholly below or above the middle go to that side, a record that
// straddles it joins the side it reaches farther into, unless it spans at least 70 % of the
// extent, in which case it stays at the current level. Three binary splits make one group
// level, so a new group normally holds up to eight child groups; a range of at most eight
// records is hung in directly. With fewer than eight subjects the root keeps them as its
// only children, unchanged in order.
//
// Moved subjects keep their place and look: the transforms of the nodes between the root
// and the subject become one GxXform in front of the subject's attributes, followed by the
// other attributes it inherited on that way; the root's own attributes still apply. A
// flagged node, or one met on several paths (it or a node above it has several parents),
// is wrapped in a new group that carries these instead, so that every occurrence keeps
// its own placement and the shared node itself is not changed. The nearest
// partition above an unwrapped subject is marked with flag 1.
//
// @warning A root that is not a GxGroup, or is itself a subject, is returned as it is.
// Groups, names and properties of the former hierarchy between the root and the subjects
// are dropped.
// @sa GxOptimizer, GxGraphOptimizer
#include "optimize/GxOptimizer.h"
#include "toolkit/GxBox3f.h"
#include "toolkit/GxGroup.h"
#include "toolkit/GxNodeIter.h"

class GxSpatialHier : public GxTypeDef<GxSpatialHier, GxOptimizer> {
public:
    static constexpr const char* kTypeName = "GxSpatialHier";
    static constexpr const char* kTypeGUID = "{A17C9180-1039-11D2-9218-006097D41DAE}";
    static constexpr bool kHasFactory = true;

    static constexpr int kInitialCapacity = 128;
    static constexpr int kLeafRecords = 8;

    struct SubjectRecord {
        GxAutoPtr<GxNode> node;
        GxBox3f box;  // the node's box in the root's frame
    };

    GxSpatialHier();
    GxSpatialHier(const GxSpatialHier& o);
    GxSpatialHier& operator=(const GxSpatialHier& o);
    ~GxSpatialHier() override = default;

    // Regroups `graph` in place; result = graph. 1 on success, 0 on failure (nodes already
    // moved under new groups stay there).
    unsigned apply(GxNode& graph, GxNode*& result) override;

    // Subjects and new groups of the last apply.
    int lastSubjectCount() const { return m_lastSubjects; }
    int lastGroupCount() const { return m_lastGroups; }

    static unsigned vpnPreAction(GxNodeIter* iter, GxNodeIter::ActionTime when, int depth,
                                 GxNode* node, unsigned childIndex,
                                 GxRefCountedHandle<GxRefCountedBody>& data, float param);
    static unsigned vpnPostAction(GxNodeIter* iter, GxNodeIter::ActionTime when, int depth,
                                  GxNode* node, unsigned childIndex,
                                  GxRefCountedHandle<GxRefCountedBody>& data, float param);

protected:
    // Builds the tree under `node` from the collected records (8 or more); result = node.
    unsigned _optimizeNode(GxNode* node, int depth, GxNode*& result) override;
    unsigned accumulateSubjectNodes(const GxNode* root);
    // Hangs records start..stop (inclusive) under `group`.
    unsigned splitParts(int start, int stop, int level, GxGroup* group);
    static bool isSubjectNode(const GxNode* node);
    static void tagPartition(const GxNode* node);

private:
    void releaseSubjects();

    GxVec<SubjectRecord> m_subjects;
    SubjectRecord* m_listData = nullptr;
    int m_lastSubjects = 0;
    int m_lastGroups = 0;
};

// The traversal's shared data: the owner's subject list and the path from the root to the
// current node.
class GxSpatialHierIterDataBody : public GxRefCountedBody {
public:
    explicit GxSpatialHierIterDataBody(GxVec<GxSpatialHier::SubjectRecord>* list)
        : subjects(list) {}
    GxVec<GxSpatialHier::SubjectRecord>* subjects;
    GxPath path;
};
