#include "brep/GxBrepSimplifier.h"

#include "toolkit/GxErrorState.h"

unsigned GxBrepSimplifier::apply(const GxNode&, GxNode*& out) {
    out = nullptr;
    GxErrorState::throwStdError("GxBrepSimplifier", "apply", "B-rep defeaturing is not available in this build", 1);
    return 0;
}
