#include "toolkit/GxBrepLib.h"

#include "toolkit/GxBrep.h"
#include "toolkit/GxBrepNURBSSurface.h"
#include "toolkit/GxBrepNURBSUVCurve.h"
#include "toolkit/GxBrepNURBSXYZCurve.h"
#include "toolkit/GxBrepSource.h"
#include "toolkit/GxBrepTessellator.h"
#include "toolkit/GxRQBrep.h"

namespace {
int g_count = 0;
}

void GxBrepLib::init() {
    if (g_count++ > 0) return;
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
    if (g_count <= 0 || --g_count > 0) return;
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
