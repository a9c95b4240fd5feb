/*
 * Runs a depth-first walk with an explicit stack of frames, one per node on the current path. The
 * enter step runs the pre-action, then records in the new frame which children to visit from the
 * child value left in m_childValue. The main loop advances the top frame, entering its next child,
 * or pops the frame and runs the post-action once its children are done. stop() only sets a flag
 * that the loop checks before each step, so the walk ends after the current action and returns
 * success.
 */
#include "toolkit/GxNodeIter.h"

#include "toolkit/GxErrorState.h"

void GxNodeIter::setPreAction(Action action, const GxRefCountedHandle<GxRefCountedBody>& data,
                              float param) {
    m_pre = action;
    m_preData = data;
    m_preParam = param;
}

void GxNodeIter::setPostAction(Action action, const GxRefCountedHandle<GxRefCountedBody>& data,
                               float param) {
    m_post = action;
    m_postData = data;
    m_postParam = param;
}

bool GxNodeIter::onStack(const GxNode* node) const {
    for (const Frame& f : m_stack)
        if (f.node == node) return true;
    return false;
}

unsigned GxNodeIter::traverse(GxNode* root, int childValue) {
    if (!root) return GxErrorState::fail("GxNodeIter", "traverse", "root != NULL", 1);
    // Holds a reference on the root for the length of the walk.
    GxAutoPtr<GxNode> keepRoot(root);
    m_stack.clear();
    m_stopped = false;

    // Enters a node: runs the pre-action and pushes a frame that records which children
    // the walk will visit.
    auto enter = [&](GxNode* node, unsigned childIndex) -> unsigned {
        // Only the current path is checked, so a node shared by siblings is visited once per path;
        // only a node under itself fails.
        if (onStack(node)) return GxErrorState::fail("GxNodeIter", "traverse", "!cycle", 5);
        // Reset before each pre-action so one node's choice does not carry over to the next;
        // without a pre-action every child is visited.
        m_childValue = m_pre ? childValue : defaultVecChildValue;
        if (m_pre &&
            !m_pre(this, PreAction, m_stack.length(), node, childIndex, m_preData, m_preParam))
            return GxErrorState::passOn();
        // Both fields at -1 mean no children, which covers defaultChildValue; a value of 2 gives
        // nextChild = onlyChild = 2, so only child 2 is visited, once.
        Frame f{node, childIndex, -1, -1};
        if (m_childValue == defaultVecChildValue) {
            f.nextChild = 0;
        } else if (m_childValue >= 0) {
            f.nextChild = m_childValue;
            f.onlyChild = m_childValue;
        }
        // Fails when the stack cannot grow.
        return m_stack.append(f);
    };

    if (!enter(root, 0)) return GxErrorState::passOn();
    while (!m_stack.isEmpty() && !m_stopped) {
        Frame& top = m_stack.last();
        GxNode* node = top.node;
        const int n = node->numChildren();
        // An onlyChild at or past the child count simply yields no children.
        const bool more = top.nextChild >= 0 && top.nextChild < n &&
                          (top.onlyChild < 0 || top.nextChild == top.onlyChild);
        if (more) {
            const int c = top.nextChild;
            // The frame is advanced before enter, because enter appends to m_stack and may move
            // `top`.
            top.nextChild = top.onlyChild >= 0 ? -1 : c + 1;
            GxNode* child = node->child(c);
            // Null children are skipped.
            if (child && !enter(child, static_cast<unsigned>(c))) return 0;
            continue;
        }
        // Copied before removal; the post-action then sees the same depth the pre-action saw.
        const Frame done = top;
        m_stack.removeLast();
        if (m_post && !m_post(this, PostAction, m_stack.length(), done.node, done.childIndex,
                              m_postData, m_postParam))
            return GxErrorState::passOn();
    }
    // Leaves no frames behind when the walk was stopped early.
    m_stack.clear();
    return 1;
}
