#pragma once
// Small OpenCASCADE models the B-rep tests build in code, and STEP / IGES files written from
// them: a box, a filleted block, a cylinder with a hole through it, and a two-part assembly
// with names, placements and colours.
#include <string>

#include <TopoDS_Shape.hxx>

namespace gxtest {

// Box with its corner at the origin.
TopoDS_Shape occtBox(double dx, double dy, double dz);
// 20 x 10 x 5 block with every edge rounded with the given radius.
TopoDS_Shape occtFilletedBlock(double radius = 1.0);
// Cylinder of radius 5, height 10 along z from the origin, with a coaxial hole of radius 2.
TopoDS_Shape occtCylinderWithHole();
TopoDS_Shape occtSphere(double radius);

// Writes a STEP (AP214) / IGES file of one shape; false on failure.
bool writeStep(const TopoDS_Shape& shape, const std::string& path);
bool writeIges(const TopoDS_Shape& shape, const std::string& path);
// A STEP assembly "Assembly" of two parts: "Block" (a 10 x 10 x 10 box, red (1, 0, 0)) placed
// at the origin and "Pin" (a cylinder of radius 2 and height 8, blue (0, 0, 1)) placed at
// (20, 0, 0).
bool writeTwoPartAssemblyStep(const std::string& path);

}  // namespace gxtest
