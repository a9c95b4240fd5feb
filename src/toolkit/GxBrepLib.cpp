/*
 * Registers and unregisters the B-rep type set behind a nesting count. g_count records init calls
 * not yet matched by fini. Only the outermost init and fini touch the type registry. initCount
 * reports the current nesting.
 */
#include "toolkit/GxBrepLib.h"

#include "toolkit/GxBrep.h"
#include "toolkit/GxBrepNURBSSurface.h"
#include "toolkit/GxBrepNURBSUVCurve.h"
#include "toolkit/GxBrepNURBSXYZCurve.h"
#include "toolkit/GxBrepSource.h"
#include "toolkit/GxBrepTessellator.h"
#include "toolkit/GxRQBrep.h"

namespace {
// Shared by init, fini and initCount; it starts at zero before any init.
int g_count = 0;
}

// Counted like GxLib: an init that brings the count below 2 registers, a fini that brings it
// below 1 unregisters (both are safe to repeat).
void GxBrepLib::init() {
    // Example: the first init raises the count from 0 to 1 and registers; a second raises it to 2
    // and returns at once. Bases are registered before the types derived from them.
    if (++g_count >= 2) return;
    GxBase::constructType();
    GxBrepXYZCurve::constructType();
    GxBrepNURBSXYZCurve::constructType();
    GxBrepUVCurve::constructType();
    GxBrepNURBSUVCurve::constructType();
    GxBrepSurface::constructType();
    GxBrepNURBSSurface::constructType();
    GxBrepKernel::constructType();
    GxBrep::constructType();
    GxBrepTessellator::constructType();
    GxRQBrep::constructType();
    GxBrepSource::constructType();
}

void GxBrepLib::fini() {
    // Types are unregistered in the reverse of init's order, derived types before their bases.
    // With the count at 2, a fini leaves 1 and returns.
    if (--g_count >= 1) return;
    GxBrepSource::destructType();
    GxRQBrep::destructType();
    GxBrepTessellator::destructType();
    GxBrep::destructType();
    GxBrepKernel::destructType();
    GxBrepNURBSSurface::destructType();
    GxBrepSurface::destructType();
    GxBrepNURBSUVCurve::destructType();
    GxBrepUVCurve::destructType();
    GxBrepNURBSXYZCurve::destructType();
    GxBrepXYZCurve::destructType();
}

int GxBrepLib::initCount() { return g_count; }
