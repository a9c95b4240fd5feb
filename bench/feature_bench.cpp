// Feature-line benchmark on a tessellated assembly of filleted parts made with OpenCASCADE
// (a grid of boxes with their upright edges rounded, each a part node with its B-rep source and its
// display mesh from BRepMesh_IncrementalMesh):
//   - lines from the meshes (GxFeatureLinesExtract, dihedral angle 18 degrees) beside
//     VTK's vtkFeatureEdges on the same triangles (feature edges only, same angle);
//   - lines from the B-rep edges (GxFeatureLinesExtract with useBrep), each part's B-rep
//     converted from its shape on load as a host reading a file would, and again with the
//     B-reps already loaded; beside OpenCASCADE discretising every edge of every face
//     (GCPnts_TangentialDeflection at the same tolerances);
//   - the B-rep edge start points (GxFeatureVertsExtract).
// Reports the best wall time of --repeat runs and the lines (segments) each made, and the
// ratios peer time / ours.
//
// Usage: feature_bench [--parts N] [--repeat N]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <vtkCellArray.h>
#include <vtkCleanPolyData.h>
#include <vtkFeatureEdges.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <BRepAdaptor_Curve.hxx>
#include <BRepFilletAPI_MakeFillet.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRep_Tool.hxx>
#include <GCPnts_TangentialDeflection.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Vertex.hxx>

#include "GxBenchCheck.h"
#include "GxBenchTimer.h"
#include "feature/GxFeatureLinesExtract.h"
#include "feature/GxFeatureVertsExtract.h"
#include "frame/GxSimpLib.h"
#include "toolkit/GxPointSet.h"
#include "toolkit/GxPolylineSet.h"
#include "toolkit/GxTriIter.h"
#include "toolkit/GxXform.h"
#include "toolkit/LmPartNode.h"
#include "toolkit/brep/GxOcctBrepSource.h"
#include "toolkit/brep/GxOcctMesher.h"

namespace {

constexpr double kAngularDegrees = 20.0;
constexpr double kChordal = 0.05;  // millimetres, on parts of 10 x 8 x 6

struct Assembly {
    GxAutoPtr<GxGroup> root;
    std::vector<TopoDS_Shape> shapes;
    std::vector<float> positions;  // every part's triangles in world coordinates, 9 floats each
};

TopoDS_Shape filletedBlock() {
    BRepPrimAPI_MakeBox box(10.0, 8.0, 6.0);
    BRepFilletAPI_MakeFillet fillet(box.Shape());
    // Rounded upright edges; the top and bottom keep sharp rims, so that the meshes have
    // feature edges too.
    TopTools_IndexedMapOfShape edges;
    TopExp::MapShapes(box.Shape(), TopAbs_EDGE, edges);
    for (int i = 1; i <= edges.Extent(); ++i) {
        const TopoDS_Edge& edge = TopoDS::Edge(edges(i));
        TopoDS_Vertex a, b;
        TopExp::Vertices(edge, a, b);
        const gp_Pnt pa = BRep_Tool::Pnt(a), pb = BRep_Tool::Pnt(b);
        if (std::fabs(pa.Z() - pb.Z()) > 1e-9) fillet.Add(1.0, edge);
    }
    return fillet.Shape();
}

Assembly makeAssembly(int parts) {
    Assembly a;
    a.root.reset(new GxGroup);
    const TopoDS_Shape block = filletedBlock();
    const GxBrepTessParams params(float(kAngularDegrees * M_PI / 180.0), float(kChordal), 0, 0, 0,
                                  0, 0);
    GxAutoPtr<GxTriStripSet> mesh(new GxTriStripSet(GxVertexShape::PerVertex));
    int failed = 0;
    GxBenchCheck::check(GxOcctMesher::meshToStrips(block, params, *mesh, failed) && failed == 0,
                        "the block meshes");
    const int side = static_cast<int>(std::ceil(std::sqrt(double(parts))));
    for (int i = 0; i < parts; ++i) {
        // The parts share the block's geometry, as instances of one part in a file do.
        const TopoDS_Shape& shape = block;
        a.shapes.push_back(shape);
        GxAutoPtr<LmPartNode> part(new LmPartNode);
        part->setBrepSource(
            new GxOcctBrepSource(shape, "Millimeters", 0.001, -kChordal, kAngularDegrees));
        GxAutoPtr<GxTriStripSet> own(new GxTriStripSet(*mesh));
        part->addChild(own.get());
        const float x = 15.0f * float(i % side), y = 12.0f * float(i / side);
        part->appendAttribute(new GxXform(GxMatrix4f::translation(x, y, 0)));
        a.root->addChild(part.get());
        std::unique_ptr<GxTriIter> it(own->triIter());
        GxTriCorners tri;
        while (it->next(tri)) {
            if (tri.vertex[0] == tri.vertex[1] || tri.vertex[1] == tri.vertex[2] ||
                tri.vertex[0] == tri.vertex[2])
                continue;
            for (int c = 0; c < 3; ++c) {
                a.positions.push_back(tri.vertex[c][0] + x);
                a.positions.push_back(tri.vertex[c][1] + y);
                a.positions.push_back(tri.vertex[c][2]);
            }
        }
    }
    return a;
}

// Best wall time of `repeat` runs, in milliseconds; `work` returns the count it made.
double best(int repeat, const std::function<int()>& work, int& count) {
    double bestMs = 1e300;
    for (int r = 0; r < repeat; ++r) {
        GxBenchTimer timer;
        count = work();
        bestMs = std::min(bestMs, timer.milliseconds());
    }
    return bestMs;
}

int segmentsOf(const GxNode& n) {
    const auto& set = static_cast<const GxPolylineSet&>(n);
    return set.numVertices() - set.numPrimitives();
}

int gxLines(const GxNode& model, unsigned useBrep) {
    GxFeatureLinesExtract s;
    s.setUseBrep(useBrep);
    GxNode* out = nullptr;
    GxBenchCheck::check(s.apply(model, out) && out, "feature lines");
    GxAutoPtr<GxNode> held = GxAutoPtr<GxNode>::adopt(out);
    return held ? segmentsOf(*held) : 0;
}

// vtkCleanPolyData (exact point merge, as our extractor welds) then vtkFeatureEdges over the
// assembly's triangles.
int vtkLines(const std::vector<float>& positions) {
    vtkNew<vtkPoints> points;
    vtkNew<vtkCellArray> triangles;
    const vtkIdType n = static_cast<vtkIdType>(positions.size() / 3);
    points->SetNumberOfPoints(n);
    for (vtkIdType i = 0; i < n; ++i) points->SetPoint(i, &positions[3 * i]);
    for (vtkIdType t = 0; t < n; t += 3) {
        const vtkIdType ids[3] = {t, t + 1, t + 2};
        triangles->InsertNextCell(3, ids);
    }
    vtkNew<vtkPolyData> poly;
    poly->SetPoints(points);
    poly->SetPolys(triangles);
    vtkNew<vtkCleanPolyData> clean;
    clean->SetInputData(poly);
    clean->SetTolerance(0.0);
    vtkNew<vtkFeatureEdges> edges;
    edges->SetInputConnection(clean->GetOutputPort());
    edges->BoundaryEdgesOff();
    edges->NonManifoldEdgesOff();
    edges->ManifoldEdgesOff();
    edges->FeatureEdgesOn();
    edges->SetFeatureAngle(18.0);
    edges->Update();
    return static_cast<int>(edges->GetOutput()->GetNumberOfLines());
}

// Every edge of every face discretised by OpenCASCADE, as the B-rep path draws them (once
// per face that uses the edge).
int occtLines(const std::vector<TopoDS_Shape>& shapes) {
    int segments = 0;
    for (const TopoDS_Shape& shape : shapes)
        for (TopExp_Explorer f(shape, TopAbs_FACE); f.More(); f.Next())
            for (TopExp_Explorer e(f.Current(), TopAbs_EDGE); e.More(); e.Next()) {
                const TopoDS_Edge& edge = TopoDS::Edge(e.Current());
                if (BRep_Tool::Degenerated(edge)) continue;
                BRepAdaptor_Curve curve(edge);
                GCPnts_TangentialDeflection points(curve, kAngularDegrees * M_PI / 180.0, kChordal);
                segments += std::max(0, points.NbPoints() - 1);
            }
    return segments;
}

}  // namespace

int main(int argc, char** argv) {
    int parts = 200, repeat = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--parts")) parts = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--repeat")) repeat = std::atoi(argv[i + 1]);
    }
    GxSimpLib::init();
    {
        GxBenchTimer setup;
        Assembly a = makeAssembly(parts);
        std::printf("assembly: %d filleted parts, %zu triangles, made in %.0f ms\n", parts,
                    a.positions.size() / 9, setup.milliseconds());

        int gxMesh = 0, vtk = 0, gxBrep = 0, gxLoaded = 0, occt = 0, points = 0;
        const double tMesh = best(
            repeat, [&] { return gxLines(*a.root, 0); }, gxMesh);
        const double tVtk = best(
            repeat, [&] { return vtkLines(a.positions); }, vtk);
        const double tBrep = best(
            repeat, [&] { return gxLines(*a.root, 1); }, gxBrep);
        // The same with every part's B-rep converted beforehand and kept.
        for (int i = 0; i < a.root->numChildren(); ++i) {
            auto* part = static_cast<LmPartNode*>(a.root->child(i));
            part->ensureBrep();
            part->setBrep(part->brep());
        }
        const double tLoaded = best(
            repeat, [&] { return gxLines(*a.root, 1); }, gxLoaded);
        const double tOcct = best(
            repeat, [&] { return occtLines(a.shapes); }, occt);
        const double tPoints = best(
            repeat,
            [&] {
                GxFeatureVertsExtract s;
                GxNode* out = nullptr;
                GxBenchCheck::check(s.apply(*a.root, out) && out, "feature vertices");
                GxAutoPtr<GxNode> held = GxAutoPtr<GxNode>::adopt(out);
                return held ? static_cast<GxPointSet&>(*held).numPrimitives() : 0;
            },
            points);

        std::printf("%-46s %10s %10s %8s\n", "run", "best ms", "segments", "ratio");
        std::printf("%-46s %10.1f %10d %8s\n", "GxFeatureLinesExtract, meshes", tMesh, gxMesh, "");
        std::printf("%-46s %10.1f %10d %8.2f\n", "vtkFeatureEdges, same triangles", tVtk, vtk,
                    tVtk / tMesh);
        std::printf("%-46s %10.1f %10d %8s\n", "GxFeatureLinesExtract, B-rep (converted)", tBrep,
                    gxBrep, "");
        std::printf("%-46s %10.1f %10d %8.2f\n", "GxFeatureLinesExtract, B-rep (loaded)", tLoaded,
                    gxLoaded, tOcct / tLoaded);
        std::printf("%-46s %10.1f %10d %8s\n", "OCCT GCPnts_TangentialDeflection, every edge",
                    tOcct, occt, "");
        std::printf("%-46s %10.1f %10d %8s\n", "GxFeatureVertsExtract (points)", tPoints, points,
                    "");
        std::printf("ratios: peer time / ours (above 1: ours is faster)\n");
        GxBenchCheck::check(gxMesh > 0 && vtk > 0, "both mesh runs found lines");
        GxBenchCheck::check(gxLoaded == gxBrep, "loaded and converted B-reps draw the same");
        // One point per coedge of every part's B-rep.
        auto* first = static_cast<LmPartNode*>(a.root->child(0));
        GxBenchCheck::check(points == parts * first->brep()->numCoedges(), "one point per coedge");
    }
    GxSimpLib::fini();
    std::printf("%d checks, %d failed\n", GxBenchCheck::checks(), GxBenchCheck::failures());
    return GxBenchCheck::failures() ? 1 : 0;
}
