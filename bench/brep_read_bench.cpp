// brep_read_bench: reading and meshing a STEP assembly of filleted parts, next to
// OpenCASCADE's own STEP reader and mesher at the same tolerances.
//
// The assembly: `parts` different filleted blocks (sizes and radii vary with the part's
// number, so no part's mesh is shared with another's) laid out on a grid, each its own named
// part placed by the assembly, written through OpenCASCADE's XDE STEP writer into
// <folder>/filleted-<parts>.step when that file is not there yet.
//
// Rows: "OCCT STEPControl_Reader + BRepMesh" is the peer: STEPControl_Reader::ReadFile,
// TransferRoots, OneShape, then BRepMesh_IncrementalMesh over the whole shape at the
// tolerances below (no names, colours or assembly structure). "GxCadReader::read" is ours:
// the XDE reader (names, colours, placements), one BRepMesh_IncrementalMesh per part at the
// same tolerances, the triangles turned into strips with normals, one LmPartNode per part
// with its B-rep source. Best of `repeats` runs each, with the largest peak resident memory.
// "GxBrep conversion" converts every part's B-rep on demand (ensureBrep) once the file is
// read: topology and NURBS (not part of the read); "GxBrepTessellator loops" then turns every
// loop of every part into polylines at the same tolerances (once each).
//
// Usage: brep_read_bench [parts|FILE] [repeats] [chordal] [angular] [folder]
//   parts    default 1000; a STEP or IGES FILE instead is read as it is (IGES: our reader
//            and the conversion only, the peer row is for STEP);  repeats default 3
//   chordal  default 0.05 (mm, absolute);  angular default 0.35 (radians)
//   folder   where the generated file is kept; default <temporary folder>/gxsimp-brep-bench
// Exit status 0 when every step succeeded.
#include <BRepFilletAPI_MakeFillet.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRep_Tool.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Poly_Triangulation.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <STEPControl_Reader.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "GxBenchFigures.h"
#include "io/GxCadReader.h"
#include "toolkit/GxBrep.h"
#include "toolkit/GxBrepTessellator.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/LmPartNode.h"

namespace {

void printRow(const char* what, const GxBenchFigures& f) {
    std::printf("%-36s %10.1f ms %10.1f MiB\n", what, f.bestMilliseconds(), f.peakMiB());
}

// Part i: a block of varying size with every edge rounded.
TopoDS_Shape filletedPart(int i) {
    const double dx = 10.0 + i % 7, dy = 8.0 + i % 5, dz = 4.0 + i % 3;
    const TopoDS_Shape box = BRepPrimAPI_MakeBox(dx, dy, dz).Shape();
    BRepFilletAPI_MakeFillet fillet(box);
    for (TopExp_Explorer ex(box, TopAbs_EDGE); ex.More(); ex.Next())
        fillet.Add(0.5 + 0.25 * (i % 4), TopoDS::Edge(ex.Current()));
    return fillet.Shape();
}

bool writeAssembly(int parts, const std::string& path) {
    Handle(XCAFApp_Application) app = XCAFApp_Application::GetApplication();
    Handle(TDocStd_Document) doc;
    app->NewDocument("MDTV-XCAF", doc);
    Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(doc->Main());
    const TDF_Label assembly = shapes->NewShape();
    TDataStd_Name::Set(assembly, "FilletedParts");
    const int side = static_cast<int>(std::ceil(std::sqrt(double(parts))));
    for (int i = 0; i < parts; ++i) {
        const TDF_Label part = shapes->AddShape(filletedPart(i), false);
        TDataStd_Name::Set(part, ("part" + std::to_string(i)).c_str());
        gp_Trsf move;
        move.SetTranslation(gp_Vec(20.0 * (i % side), 20.0 * (i / side), 0.0));
        shapes->AddComponent(assembly, part, TopLoc_Location(move));
    }
    shapes->UpdateAssemblies();
    STEPCAFControl_Writer writer;
    const bool ok =
        writer.Transfer(doc, STEPControl_AsIs) && writer.Write(path.c_str()) == IFSelect_RetDone;
    app->Close(doc);
    return ok;
}

int triangleCount(const TopoDS_Shape& shape) {
    int n = 0;
    for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next()) {
        TopLoc_Location loc;
        const Handle(Poly_Triangulation) t =
            BRep_Tool::Triangulation(TopoDS::Face(ex.Current()), loc);
        if (!t.IsNull()) n += t->NbTriangles();
    }
    return n;
}

void countParts(GxNode& n, std::vector<LmPartNode*>& parts) {
    if (n.isOfType(LmPartNode::classTypeID())) {
        if (std::find(parts.begin(), parts.end(), &n) == parts.end())
            parts.push_back(static_cast<LmPartNode*>(&n));
        return;
    }
    for (int i = 0; i < n.numChildren(); ++i) countParts(*n.child(i), parts);
}

}  // namespace

int main(int argc, char** argv) {
    const bool givenFile = argc > 1 && std::filesystem::is_regular_file(argv[1]);
    const int parts = argc > 1 && !givenFile ? std::max(1, std::atoi(argv[1])) : 1000;
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const double chordal = argc > 3 ? std::atof(argv[3]) : 0.05;
    const double angular = argc > 4 ? std::atof(argv[4]) : 0.35;
    if (!(chordal > 0.0)) {  // the peer's mesher takes it as a length and fails on 0
        std::printf("brep_read_bench: chordal must be a length > 0\n");
        return 1;
    }
    Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_Printer));
    const std::string folder =
        argc > 5 ? argv[5]
                 : (std::filesystem::temp_directory_path() / "gxsimp-brep-bench").string();
    std::filesystem::create_directories(folder);
    const std::string path =
        givenFile ? std::string(argv[1]) : folder + "/filleted-" + std::to_string(parts) + ".step";
    if (!givenFile && !std::filesystem::exists(path)) {
        std::printf("writing %s ...\n", path.c_str());
        if (!writeAssembly(parts, path)) {
            std::printf("cannot write %s\n", path.c_str());
            return 1;
        }
    }
    std::printf("brep_read_bench: %s (%.1f MB), chordal %g, angular %g rad, best of %d\n\n",
                path.c_str(), std::filesystem::file_size(path) / 1e6, chordal, angular, repeats);
    std::printf("%-36s %13s %14s\n", "step", "time", "peak memory");

    const std::string ext = std::filesystem::path(path).extension().string();
    const bool step = ext == ".step" || ext == ".stp" || ext == ".STEP" || ext == ".STP";
    int peerTriangles = 0;
    const GxBenchFigures peer = gxBenchMeasure(step ? repeats : 0, [&] {
        STEPControl_Reader reader;
        if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) return false;
        reader.TransferRoots();
        const TopoDS_Shape shape = reader.OneShape();
        BRepMesh_IncrementalMesh mesh(shape, chordal, false, angular, false);
        peerTriangles = triangleCount(shape);
        return peerTriangles > 0;
    });
    if (!peer.ok) {
        std::printf("the peer cannot read %s\n", path.c_str());
        return 1;
    }
    if (step) printRow("OCCT STEPControl_Reader + BRepMesh", peer);

    GxCadReader reader;
    reader.setTessParams(GxBrepTessParams(float(angular), float(chordal), 0, 0, 0, 0, 0));
    GxAutoPtr<GxGroup> graph;
    const GxBenchFigures ours = gxBenchMeasure(
        repeats,
        [&] {
            GxGroup* root = nullptr;
            if (!reader.read(path, root)) return false;
            graph = GxAutoPtr<GxGroup>::adopt(root);
            return true;
        },
        [&] { graph.reset(); });
    if (!ours.ok) {
        std::printf("%s\n", GxErrorState::last().toString().c_str());
        return 1;
    }
    printRow("GxCadReader::read", ours);
    int nodes = 0, triangles = 0;
    graph->statistics(nodes, triangles);
    std::vector<LmPartNode*> found;
    countParts(*graph, found);

    int faces = 0;
    std::vector<GxAutoPtr<GxBrep>> breps;
    const GxBenchFigures convert = gxBenchMeasure(1, [&] {
        for (LmPartNode* p : found) {
            if (!p->ensureBrep() || !p->brep()) return false;
            faces += p->brep()->numFaces();
            breps.emplace_back(p->brep());
            p->unloadBrep();
        }
        return true;
    });
    if (!convert.ok) {
        std::printf("%s\n", GxErrorState::last().toString().c_str());
        return 1;
    }
    printRow("GxBrep conversion (every part)", convert);

    // Every loop of every part as polylines, at the read's tolerances.
    int polylines = 0;
    const GxBenchFigures loops = gxBenchMeasure(1, [&] {
        for (const GxAutoPtr<GxBrep>& brep : breps) {
            GxAutoPtr<GxBrepTessellator> tess(new GxBrepTessellator(brep.get()));
            GxAutoPtr<GxPolylineSet> set(new GxPolylineSet);
            for (int l = 0; l < brep->numLoops(); ++l)
                if (!tess->tessellateLoop(*brep->loop(l), reader.tessParams(), *set)) return false;
            polylines += set->numPrimitives();
        }
        return true;
    });
    if (!loops.ok) {
        std::printf("%s\n", GxErrorState::last().toString().c_str());
        return 1;
    }
    printRow("GxBrepTessellator loops (every part)", loops);

    std::printf(
        "\nours: %d parts, %d triangles (as placed); peer: %d triangles; %d B-rep faces, %d edge "
        "polylines\n",
        static_cast<int>(found.size()), triangles, peerTriangles, faces, polylines);
    if (step) std::printf("time ratio ours / peer: %.2f\n", ours.bestSeconds / peer.bestSeconds);
    for (const std::string& w : reader.warnings()) std::printf("warning: %s\n", w.c_str());
    return 0;
}
