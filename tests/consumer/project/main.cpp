// Builds a tiny graph and replaces it by its bounding box through the installed package.
#include <cstdio>

#include "frame/GxBBoxSimplifier.h"
#include "frame/GxSimpLib.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxGroup.h"
#include "toolkit/GxTriStripSet.h"

int main() {
    // The library is initialised before any node is built; the matching fini comes only after the
    // inner scope closes, so every auto pointer has released its node before shutdown.
    GxSimpLib::init();
    int status = 1;
    {
        GxAutoPtr<GxGroup> root(new GxGroup);
        GxAutoPtr<GxTriStripSet> strip(new GxTriStripSet);
        // There are four vertices as x y z triples, spanning x 0..2, y 0..3 and z 0..1. These are
        // exactly the corners of the box expected further down.
        const float v[12] = {0, 0, 0, 2, 0, 0, 0, 3, 1, 2, 3, 1};
        strip->addPrimitive(GxStrideIter(v, 4), {}, {}, {});
        root->addChild(strip.get());

        GxBBoxSimplifier simplifier;
        GxNode* out = nullptr;
        if (simplifier.apply(*root, out)) {
            // The node that apply wrote to out goes into an auto pointer, so it is released when
            // the scope ends.
            GxAutoPtr<GxNode> box = GxAutoPtr<GxNode>::adopt(out);
            const GxBox3f b = box->bBox(0);
            std::printf("box %g %g %g - %g %g %g\n", b.min()[0], b.min()[1], b.min()[2], b.max()[0],
                        b.max()[1], b.max()[2]);
            // Exit code 0 means the box matched, 2 means apply succeeded with the wrong box, and
            // the initial 1 means apply failed.
            status = (b == GxBox3f(0, 0, 0, 2, 3, 1)) ? 0 : 2;
        } else {
            std::printf("apply failed: %s\n", GxErrorState::last().toString().c_str());
        }
    }
    GxSimpLib::fini();
    return status;
}
