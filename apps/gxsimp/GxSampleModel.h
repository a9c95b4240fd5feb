#pragma once
// The built-in sample model of the command-line tool: a small assembly made in memory.
#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxGroup.h"

// A desk lamp: a base plate, a column, an arm and a shade (a finer and a coarser level
// under a LOD node), as parts under groups with transforms and materials. The shapes are
// tessellated boxes and cylinders, a few thousand triangles in all.
GxAutoPtr<GxGroup> makeSampleModel();
