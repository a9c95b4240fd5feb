/*
 * Default loadRQBrep: loads the B-rep through loadBrep and wraps it in a GxRQBrep scaled by
 * metresPerUnit.
 */
#include "toolkit/GxBrepSource.h"

#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxBrep.h"
#include "toolkit/GxRQBrep.h"

unsigned GxBrepSource::loadRQBrep(GxRQBrep*& out) {
    out = nullptr;
    GxBrep* raw = nullptr;
    if (!loadBrep(raw)) return GxErrorState::passOn();
    // Takes over loadBrep's reference; a null B-rep returns success with out left null.
    GxAutoPtr<GxBrep> brep = GxAutoPtr<GxBrep>::adopt(raw);
    if (!brep) return 1;
    GxRQBrep* view = new GxRQBrep(brep.get(), metresPerUnit());
    if (!view)
        return GxErrorState::fail("GxBrepSource", "loadRQBrep",
                                  "Allocation failed: view = new GxRQBrep", 20);
    // The caller receives this one reference.
    view->_ref();
    out = view;
    return 1;
}
