/*
 * Builds OpenCASCADE test solids with the library's primitive, fillet and boolean makers and
 * writes them through its STEP, IGES and XCAF writers. Each writer returns a bool for success. The
 * assembly writer fills a temporary XCAF document with names, colours and placed components,
 * writes it and closes it.
 */
#include "support/brep/GxOcctTestShapes.h"

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepFilletAPI_MakeFillet.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <IGESControl_Controller.hxx>
#include <IGESControl_Writer.hxx>
#include <Interface_Static.hxx>
#include <Quantity_Color.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <STEPControl_Writer.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>

namespace gxtest {

TopoDS_Shape occtBox(double dx, double dy, double dz) {
    return BRepPrimAPI_MakeBox(dx, dy, dz).Shape();
}

TopoDS_Shape occtFilletedBlock(double radius) {
    const TopoDS_Shape box = occtBox(20.0, 10.0, 5.0);
    BRepFilletAPI_MakeFillet fillet(box);
    // With a radius of 2.5 or more, the rounds on the two edges of a 5-unit side meet, leaving no
    // flat strip between them.
    for (TopExp_Explorer ex(box, TopAbs_EDGE); ex.More(); ex.Next())
        fillet.Add(radius, TopoDS::Edge(ex.Current()));
    return fillet.Shape();
}

TopoDS_Shape occtCylinderWithHole() {
    const TopoDS_Shape outer = BRepPrimAPI_MakeCylinder(5.0, 10.0).Shape();
    // The hole starts at z = -1 and is 12 long, so it reaches 1 past each cap (0 and 10) and the
    // cut leaves no coincident faces.
    const TopoDS_Shape hole =
        BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, -1), gp::DZ()), 2.0, 12.0).Shape();
    return BRepAlgoAPI_Cut(outer, hole).Shape();
}

TopoDS_Shape occtSphere(double radius) { return BRepPrimAPI_MakeSphere(radius).Shape(); }

bool writeStep(const TopoDS_Shape& shape, const std::string& path) {
    STEPControl_Writer writer;
    if (writer.Transfer(shape, STEPControl_AsIs) != IFSelect_RetDone) return false;
    return writer.Write(path.c_str()) == IFSelect_RetDone;
}

bool writeIges(const TopoDS_Shape& shape, const std::string& path) {
    // Registers the IGES controller before the writer is built.
    IGESControl_Controller::Init();
    IGESControl_Writer writer("MM", 1);  // B-rep faces, not trimmed surfaces
    if (!writer.AddShape(shape)) return false;
    writer.ComputeModel();
    return writer.Write(path.c_str());
}

bool writeTwoPartAssemblyStep(const std::string& path) {
    Handle(XCAFApp_Application) app = XCAFApp_Application::GetApplication();
    Handle(TDocStd_Document) doc;
    app->NewDocument("MDTV-XCAF", doc);
    Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(doc->Main());
    Handle(XCAFDoc_ColorTool) colors = XCAFDoc_DocumentTool::ColorTool(doc->Main());
    // An empty label that becomes an assembly once components are added.
    const TDF_Label assembly = shapes->NewShape();
    TDataStd_Name::Set(assembly, "Assembly");
    // false keeps AddShape from making the shape an assembly of its own.
    const TDF_Label block = shapes->AddShape(occtBox(10.0, 10.0, 10.0), false);
    TDataStd_Name::Set(block, "Block");
    colors->SetColor(block, Quantity_Color(1.0, 0.0, 0.0, Quantity_TOC_RGB), XCAFDoc_ColorSurf);
    const TDF_Label pin = shapes->AddShape(BRepPrimAPI_MakeCylinder(2.0, 8.0).Shape(), false);
    TDataStd_Name::Set(pin, "Pin");
    colors->SetColor(pin, Quantity_Color(0.0, 0.0, 1.0, Quantity_TOC_RGB), XCAFDoc_ColorSurf);
    shapes->AddComponent(assembly, block, TopLoc_Location());
    gp_Trsf move;
    move.SetTranslation(gp_Vec(20.0, 0.0, 0.0));
    shapes->AddComponent(assembly, pin, TopLoc_Location(move));
    // Rebuilds the assembly's shape from its components before the transfer.
    shapes->UpdateAssemblies();
    STEPCAFControl_Writer writer;
    // Colour and name modes make the writer include the colours and names set above.
    writer.SetColorMode(true);
    writer.SetNameMode(true);
    const bool ok =
        writer.Transfer(doc, STEPControl_AsIs) && writer.Write(path.c_str()) == IFSelect_RetDone;
    // The document is closed whether or not the write succeeded.
    app->Close(doc);
    return ok;
}

}  // namespace gxtest
