/*
 * apply() refuses every input: it sets out to null and returns what GxErrorState::fail reports.
 */
#include "brep/GxBrepSimplifier.h"

#include "toolkit/GxErrorState.h"

unsigned GxBrepSimplifier::apply(const GxNode&, GxNode*& out) {
    out = nullptr;
    return GxErrorState::fail("GxBrepSimplifier", "apply",
                              "B-rep defeaturing is not available in this build", 1);
}
