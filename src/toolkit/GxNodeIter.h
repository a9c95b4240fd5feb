#pragma once
// GxNodeIter: a depth-first walk over a scene graph driven by two callbacks.
//
// The pre-action runs when a node is entered, the post-action when it is left (after its
// children). Both get the iterator, the action time, the depth, the node, the node's index
// in its parent, the data body given with the action, and a float parameter. They return 1
// to go on and 0 to stop the walk with a failure (the action records the error).
//
// Which children are visited is decided per node by the child value in force when the
// pre-action returns: the walk starts with the value passed to traverse(); the pre-action
// may set another with setChildValue():
//   defaultChildValue     visit no children (a pre-action asks for them explicitly),
//   defaultVecChildValue  visit every child, in order,
//   an index >= 0         visit only that child.
// Without a pre-action every child is visited. The walk keeps its own stack, so deep
// graphs do not exhaust the call stack; a node met again below itself (a cycle) fails the
// walk with "!cycle".
#include "toolkit/GxNode.h"
#include "toolkit/GxRefCountedBody.h"
#include "toolkit/GxRefCountedHandle.h"
#include "toolkit/GxTypeDef.h"
#include "toolkit/GxVec.h"

class GxNodeIter : public GxTypeDef<GxNodeIter, GxBase> {
public:
    static constexpr const char* kTypeName = "GxNodeIter";
    static constexpr const char* kTypeGUID = "{6D1B3A40-5C2E-4F7A-9E11-0B7C2D4E8A50}";
    static constexpr bool kHasFactory = true;

    enum ActionTime { PreAction = 0, PostAction = 1 };
    static constexpr int defaultChildValue = -1;
    static constexpr int defaultVecChildValue = -2;

    using Action = unsigned (*)(GxNodeIter* iter, ActionTime when, int depth, GxNode* node,
                                unsigned childIndex, GxRefCountedHandle<GxRefCountedBody>& data,
                                float param);

    GxNodeIter() = default;
    GxNodeIter(const GxNodeIter& o) = default;

    void setPreAction(Action action, const GxRefCountedHandle<GxRefCountedBody>& data,
                      float param = 0.0f);
    void setPostAction(Action action, const GxRefCountedHandle<GxRefCountedBody>& data,
                       float param = 0.0f);

    // Walks the graph below `root` (root included).
    unsigned traverse(GxNode* root, int childValue = defaultVecChildValue);
    // From a pre-action: which children of the current node to visit.
    void setChildValue(int value) { m_childValue = value; }
    int childValue() const { return m_childValue; }
    // Stops the walk after the current action, with success.
    void stop() { m_stopped = true; }

private:
    struct Frame {
        GxNode* node;
        unsigned childIndex;
        int nextChild;  // next child to visit, or -1 when the children are done
        int onlyChild;  // >= 0: visit only this child
    };
    bool onStack(const GxNode* node) const;

    Action m_pre = nullptr;
    Action m_post = nullptr;
    GxRefCountedHandle<GxRefCountedBody> m_preData;
    GxRefCountedHandle<GxRefCountedBody> m_postData;
    float m_preParam = 0.0f;
    float m_postParam = 0.0f;
    int m_childValue = defaultVecChildValue;
    bool m_stopped = false;
    GxVec<Frame> m_stack;
};
