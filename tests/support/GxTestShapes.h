#pragma once
// Small scene-graph fixtures built in code for the tests.
#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxGroup.h"
#include "toolkit/GxMaterial.h"
#include "toolkit/GxTriStripSet.h"
#include "toolkit/GxXform.h"

namespace gxtest {

// One strip of two triangles covering the axis-aligned rectangle [x0,x1] x [y0,y1] at
// height z, facing +z.
GxAutoPtr<GxTriStripSet> makeQuad(float x0, float y0, float x1, float y1, float z = 0.0f);

// The six faces of a box as strips with per-primitive normals, facing outwards.
GxAutoPtr<GxTriStripSet> makeBoxShape(const GxBox3f& box);

// A UV sphere about the origin as one strip per latitude band, normals per vertex.
GxAutoPtr<GxTriStripSet> makeSphereShape(float radius, int bands, int segments);

GxAutoPtr<GxXform> makeTranslation(float x, float y, float z);
GxAutoPtr<GxMaterial> makeMaterial(float r, float g, float b);

}  // namespace gxtest
