// occt_models: writes the OpenCASCADE half of the CAD corpus. Builds a dozen machined parts
// as B-rep solids (primitives, booleans, fillets, chamfers, revolved profiles, a helical
// sweep), tessellates each the way a CAD exporter does (BRepMesh_IncrementalMesh with a
// linear deflection relative to the part's size and a fixed angular deflection) and writes
// binary STL files for cad_corpus_bench.
//
// Usage: occt_models [folder] [relative-deflection] [angular-deflection]
//   folder               default bench/data/cad/occt (scripts/cad-corpus.sh passes its own)
//   relative-deflection  linear deflection over the part's bounding-box diagonal (default 0.001)
//   angular-deflection   radians (default 0.35)
// Exit status 0 when every part was built and written; a part whose construction fails is
// reported and skipped, the others are still written.
#include <BRepAlgoAPI_Common.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepFilletAPI_MakeChamfer.hxx>
#include <BRepFilletAPI_MakeFillet.hxx>
#include <BRepLib.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepOffsetAPI_MakePipeShell.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRepPrimAPI_MakeRevol.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GC_MakeCircle.hxx>
#include <Geom2d_Line.hxx>
#include <Geom_CylindricalSurface.hxx>
#include <Standard_Failure.hxx>
#include <StlAPI_Writer.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#include <gp_Ax2.hxx>
#include <gp_Circ.hxx>
#include <gp_Pln.hxx>
#include <gp_Trsf.hxx>

#include <sys/stat.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

const gp_Dir kX(1, 0, 0), kY(0, 1, 0), kZ(0, 0, 1);

TopoDS_Shape box(double x, double y, double z, double dx, double dy, double dz) {
    return BRepPrimAPI_MakeBox(gp_Pnt(x, y, z), dx, dy, dz).Shape();
}

TopoDS_Shape cylinder(gp_Pnt base, gp_Dir axis, double r, double h) {
    return BRepPrimAPI_MakeCylinder(gp_Ax2(base, axis), r, h).Shape();
}

TopoDS_Shape cut(const TopoDS_Shape& a, const TopoDS_Shape& b) {
    return BRepAlgoAPI_Cut(a, b).Shape();
}
TopoDS_Shape fuse(const TopoDS_Shape& a, const TopoDS_Shape& b) {
    return BRepAlgoAPI_Fuse(a, b).Shape();
}

TopoDS_Shape moved(const TopoDS_Shape& s, double dx, double dy, double dz) {
    gp_Trsf t;
    t.SetTranslation(gp_Vec(dx, dy, dz));
    return BRepBuilderAPI_Transform(s, t, true).Shape();
}

// Straight edges whose both ends satisfy the predicate (for picking the edges to round).
std::vector<TopoDS_Edge> edgesWhere(const TopoDS_Shape& s,
                                    const std::function<bool(const gp_Pnt&, const gp_Pnt&)>& keep) {
    std::vector<TopoDS_Edge> edges;
    TopTools_IndexedMapOfShape map;
    TopExp::MapShapes(s, TopAbs_EDGE, map);
    for (int i = 1; i <= map.Extent(); ++i) {
        const TopoDS_Edge& e = TopoDS::Edge(map(i));
        if (BRep_Tool::Degenerated(e)) continue;
        const gp_Pnt a = BRep_Tool::Pnt(TopExp::FirstVertex(e)),
                     b = BRep_Tool::Pnt(TopExp::LastVertex(e));
        if (keep(a, b)) edges.push_back(e);
    }
    return edges;
}

TopoDS_Shape fillet(const TopoDS_Shape& s, double r, const std::vector<TopoDS_Edge>& edges) {
    BRepFilletAPI_MakeFillet f(s);
    for (const TopoDS_Edge& e : edges) f.Add(r, e);
    f.Build();
    if (!f.IsDone()) throw Standard_Failure("fillet failed");
    return f.Shape();
}

TopoDS_Shape chamfer(const TopoDS_Shape& s, double d, const std::vector<TopoDS_Edge>& edges) {
    BRepFilletAPI_MakeChamfer c(s);
    for (const TopoDS_Edge& e : edges) c.Add(d, e);
    c.Build();
    if (!c.IsDone()) throw Standard_Failure("chamfer failed");
    return c.Shape();
}

std::vector<TopoDS_Edge> allEdges(const TopoDS_Shape& s) {
    return edgesWhere(s, [](const gp_Pnt&, const gp_Pnt&) { return true; });
}

// A closed polygon face in the XZ plane (x = radius, z = height), for revolving about Z.
TopoDS_Face profileXZ(const std::vector<std::pair<double, double>>& points) {
    BRepBuilderAPI_MakePolygon poly;
    for (const auto& p : points) poly.Add(gp_Pnt(p.first, 0, p.second));
    poly.Close();
    return BRepBuilderAPI_MakeFace(poly.Wire()).Face();
}

TopoDS_Shape revolveZ(const TopoDS_Face& face, double radians = 2 * M_PI) {
    return BRepPrimAPI_MakeRevol(face, gp_Ax1(gp_Pnt(0, 0, 0), kZ), radians).Shape();
}

TopoDS_Shape regularPrism(int sides, double r, double h) {
    BRepBuilderAPI_MakePolygon poly;
    for (int i = 0; i < sides; ++i) {
        const double a = 2 * M_PI * i / sides;
        poly.Add(gp_Pnt(r * std::cos(a), r * std::sin(a), 0));
    }
    poly.Close();
    return BRepPrimAPI_MakePrism(BRepBuilderAPI_MakeFace(poly.Wire()).Face(), gp_Vec(0, 0, h))
        .Shape();
}

// --- The parts ---------------------------------------------------------------------------

// Block with every edge rounded, drilled through twice.
TopoDS_Shape filletedDrilledBlock() {
    TopoDS_Shape s = box(0, 0, 0, 60, 40, 20);
    s = fillet(s, 4, allEdges(s));
    s = cut(s, cylinder(gp_Pnt(15, 20, -1), kZ, 6, 22));
    s = cut(s, cylinder(gp_Pnt(45, 20, -1), kZ, 6, 22));
    return cut(s, cylinder(gp_Pnt(-1, 20, 10), kX, 3, 62));
}

// Block with a rectangular pocket and chamfered top edges.
TopoDS_Shape chamferedPocketBlock() {
    TopoDS_Shape s = box(0, 0, 0, 50, 50, 25);
    s = chamfer(s, 3, edgesWhere(s, [](const gp_Pnt& a, const gp_Pnt& b) {
                    return a.Z() > 24 && b.Z() > 24;
                }));
    s = cut(s, box(12, 12, 10, 26, 26, 20));
    return cut(s, cylinder(gp_Pnt(25, 25, -1), kZ, 5, 12));
}

// Round flange: disc with a raised hub, a bolt circle, rounded rim.
TopoDS_Shape boltedFlange() {
    TopoDS_Shape s = cylinder(gp_Pnt(0, 0, 0), kZ, 50, 8);
    s = fuse(s, cylinder(gp_Pnt(0, 0, 0), kZ, 25, 20));
    s = cut(s, cylinder(gp_Pnt(0, 0, -1), kZ, 15, 22));
    for (int i = 0; i < 8; ++i) {
        const double a = 2 * M_PI * i / 8;
        s = cut(s, cylinder(gp_Pnt(38 * std::cos(a), 38 * std::sin(a), -1), kZ, 4, 10));
    }
    return s;
}

// Hex bolt: chamfered head and a shank with stacked thread grooves (cut tori).
TopoDS_Shape groovedBolt() {
    TopoDS_Shape head = regularPrism(6, 10, 7);
    head = chamfer(head, 1, edgesWhere(head, [](const gp_Pnt& a, const gp_Pnt& b) {
                       return a.Z() > 6.9 && b.Z() > 6.9;
                   }));
    TopoDS_Shape shank = cylinder(gp_Pnt(0, 0, 0), kZ, 5, 40);
    shank = chamfer(shank, 0.8,
                    edgesWhere(shank, [](const gp_Pnt& a, const gp_Pnt&) { return a.Z() < 0.1; }));
    for (int i = 0; i < 14; ++i)
        shank = cut(shank,
                    BRepPrimAPI_MakeTorus(gp_Ax2(gp_Pnt(0, 0, 3 + 1.6 * i), kZ), 5.3, 0.7).Shape());
    return fuse(moved(shank, 0, 0, -40), head);
}

// Coil spring: a circle swept along a helix (the threaded-like sweep).
TopoDS_Shape helicalSpring() {
    const double radius = 10, pitch = 5, turns = 6, wire = 1.2;
    Handle(Geom_CylindricalSurface) surface =
        new Geom_CylindricalSurface(gp_Ax3(gp_Pnt(0, 0, 0), kZ), radius);
    // On the cylinder's (u, v) parameters a straight line is a helix.
    Handle(Geom2d_Line) line = new Geom2d_Line(gp_Pnt2d(0, 0), gp_Dir2d(2 * M_PI, pitch));
    const double length = turns * std::sqrt(4 * M_PI * M_PI + pitch * pitch);
    TopoDS_Edge helix = BRepBuilderAPI_MakeEdge(line, surface, 0, length).Edge();
    BRepLib::BuildCurves3d(helix);
    TopoDS_Wire spine = BRepBuilderAPI_MakeWire(helix).Wire();
    // The profile sits at the helix start, normal to its tangent.
    const gp_Dir tangent(0, 2 * M_PI * radius, pitch);
    TopoDS_Edge circle =
        BRepBuilderAPI_MakeEdge(gp_Circ(gp_Ax2(gp_Pnt(radius, 0, 0), tangent), wire)).Edge();
    BRepOffsetAPI_MakePipeShell pipe(spine);
    pipe.SetMode(Standard_True);
    pipe.Add(BRepBuilderAPI_MakeWire(circle).Wire());
    pipe.Build();
    if (!pipe.IsDone() || !pipe.MakeSolid()) throw Standard_Failure("helical sweep failed");
    return pipe.Shape();
}

// Plate with four bosses whose bases are rounded into the plate, each drilled.
TopoDS_Shape bossPlate() {
    TopoDS_Shape s = box(0, 0, 0, 80, 60, 6);
    for (double x : {15.0, 65.0})
        for (double y : {15.0, 45.0}) s = fuse(s, cylinder(gp_Pnt(x, y, 0), kZ, 7, 18));
    // Round the circular edges where the bosses meet the plate (they lie at z = 6).
    std::vector<TopoDS_Edge> rims;
    TopTools_IndexedMapOfShape map;
    TopExp::MapShapes(s, TopAbs_EDGE, map);
    for (int i = 1; i <= map.Extent(); ++i) {
        const TopoDS_Edge& e = TopoDS::Edge(map(i));
        double f, l;
        Handle(Geom_Curve) c = BRep_Tool::Curve(e, f, l);
        if (c.IsNull()) continue;
        const gp_Pnt p = c->Value(0.5 * (f + l));
        if (std::abs(p.Z() - 6) < 1e-6 && (p.X() > 5 && p.X() < 75 && p.Y() > 5 && p.Y() < 55))
            rims.push_back(e);
    }
    s = fillet(s, 2, rims);
    for (double x : {15.0, 65.0})
        for (double y : {15.0, 45.0}) s = cut(s, cylinder(gp_Pnt(x, y, -1), kZ, 3, 20));
    return s;
}

// Stepped shaft: revolved profile with a keyway and a cross hole.
TopoDS_Shape steppedShaft() {
    TopoDS_Shape s = revolveZ(profileXZ({{0, 0},
                                         {8, 0},
                                         {8, 20},
                                         {12, 20},
                                         {12, 50},
                                         {10, 50},
                                         {10, 70},
                                         {6, 70},
                                         {6, 90},
                                         {0, 90}}));
    s = cut(s, box(-2, 8, 25, 4, 6, 20));
    return cut(s, cylinder(gp_Pnt(-15, 0, 80), kX, 2, 30));
}

// Pipe elbow: a quarter torus shell with straight tubes on both ends.
TopoDS_Shape pipeElbow() {
    const double bend = 30, outer = 8, inner = 6.5;
    TopoDS_Shape s =
        BRepPrimAPI_MakeTorus(gp_Ax2(gp_Pnt(0, 0, 0), kZ), bend, outer, M_PI / 2).Shape();
    s = fuse(s, cylinder(gp_Pnt(bend, 0, 0), -kY, outer, 20));
    s = fuse(s, cylinder(gp_Pnt(0, bend, 0), -kX, outer, 20));
    TopoDS_Shape bore =
        BRepPrimAPI_MakeTorus(gp_Ax2(gp_Pnt(0, 0, 0), kZ), bend, inner, M_PI / 2).Shape();
    bore = fuse(bore, cylinder(gp_Pnt(bend, 0.01, 0), -kY, inner, 21));
    bore = fuse(bore, cylinder(gp_Pnt(0.01, bend, 0), -kX, inner, 21));
    return cut(s, bore);
}

// Capsule cut by a box: sphere caps, a cylinder and planar faces from the intersection.
TopoDS_Shape cutCapsule() {
    TopoDS_Shape s = cylinder(gp_Pnt(0, 0, 0), kZ, 15, 40);
    s = fuse(s, BRepPrimAPI_MakeSphere(gp_Pnt(0, 0, 0), 15).Shape());
    s = fuse(s, BRepPrimAPI_MakeSphere(gp_Pnt(0, 0, 40), 15).Shape());
    return BRepAlgoAPI_Common(s, box(-12, -20, -20, 24, 40, 80)).Shape();
}

// L bracket: two plates fused, the inside corner filleted, holes in both legs.
TopoDS_Shape filletedBracket() {
    TopoDS_Shape s = fuse(box(0, 0, 0, 50, 40, 5), box(0, 0, 0, 5, 40, 40));
    s = fillet(s, 4, edgesWhere(s, [](const gp_Pnt& a, const gp_Pnt& b) {
                   return std::abs(a.X() - 5) < 1e-6 && std::abs(b.X() - 5) < 1e-6 &&
                          std::abs(a.Z() - 5) < 1e-6 && std::abs(b.Z() - 5) < 1e-6;
               }));
    for (double y : {10.0, 30.0}) {
        s = cut(s, cylinder(gp_Pnt(35, y, -1), kZ, 3, 7));
        s = cut(s, cylinder(gp_Pnt(-1, y, 28), kX, 3, 7));
    }
    return s;
}

// Plate with countersunk holes (cone plus cylinder cuts).
TopoDS_Shape countersunkPlate() {
    TopoDS_Shape s = box(0, 0, 0, 70, 30, 8);
    for (double x : {12.0, 35.0, 58.0}) {
        s = cut(s, cylinder(gp_Pnt(x, 15, -1), kZ, 2.5, 10));
        s = cut(s, BRepPrimAPI_MakeCone(gp_Ax2(gp_Pnt(x, 15, 4.5), kZ), 2.5, 6, 3.6).Shape());
    }
    return s;
}

// Wheel: a revolved rim with spokes cut as holes, and a filleted hub.
TopoDS_Shape spokedWheel() {
    TopoDS_Shape s = revolveZ(profileXZ({{6, 0},
                                         {12, 0},
                                         {12, 4},
                                         {34, 4},
                                         {34, 0},
                                         {40, 0},
                                         {40, 12},
                                         {34, 12},
                                         {34, 8},
                                         {12, 8},
                                         {12, 12},
                                         {6, 12}}));
    for (int i = 0; i < 6; ++i) {
        const double a = 2 * M_PI * (i + 0.5) / 6;
        s = cut(s, cylinder(gp_Pnt(23 * std::cos(a), 23 * std::sin(a), -1), kZ, 7, 14));
    }
    return s;
}

// Nut: hexagon with chamfered corners (common with a revolved profile) and a grooved bore.
TopoDS_Shape chamferedNut() {
    TopoDS_Shape hex = regularPrism(6, 12, 10);
    TopoDS_Shape chamferBody =
        revolveZ(profileXZ({{0, -1}, {9.4, -1}, {13, 2.6}, {13, 7.4}, {9.4, 11}, {0, 11}}));
    TopoDS_Shape s = BRepAlgoAPI_Common(hex, chamferBody).Shape();
    s = cut(s, cylinder(gp_Pnt(0, 0, -1), kZ, 5, 12));
    for (int i = 0; i < 5; ++i)
        s = cut(s, BRepPrimAPI_MakeTorus(gp_Ax2(gp_Pnt(0, 0, 1.5 + 1.7 * i), kZ), 5, 0.6).Shape());
    return s;
}

// Cross-shaped manifold: three drilled cylinders fused at right angles, ends chamfered.
TopoDS_Shape crossManifold() {
    TopoDS_Shape s = cylinder(gp_Pnt(-30, 0, 0), kX, 8, 60);
    s = fuse(s, cylinder(gp_Pnt(0, -30, 0), kY, 8, 60));
    s = fuse(s, cylinder(gp_Pnt(0, 0, -10), kZ, 10, 30));
    s = cut(s, cylinder(gp_Pnt(-31, 0, 0), kX, 5, 62));
    s = cut(s, cylinder(gp_Pnt(0, -31, 0), kY, 5, 62));
    return cut(s, cylinder(gp_Pnt(0, 0, -11), kZ, 6, 32));
}

double diagonal(const TopoDS_Shape& s) {
    Bnd_Box b;
    BRepBndLib::Add(s, b);
    if (b.IsVoid()) return 0.0;
    return std::sqrt(b.SquareExtent());
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : "bench/data/cad/occt";
    const double relative = argc > 2 ? std::atof(argv[2]) : 0.001;
    const double angular = argc > 3 ? std::atof(argv[3]) : 0.35;
    mkdir(folder.c_str(), 0755);

    struct Part {
        const char* name;
        TopoDS_Shape (*build)();
    };
    const Part parts[] = {{"filleted_drilled_block", filletedDrilledBlock},
                          {"chamfered_pocket_block", chamferedPocketBlock},
                          {"bolted_flange", boltedFlange},
                          {"grooved_bolt", groovedBolt},
                          {"helical_spring", helicalSpring},
                          {"boss_plate", bossPlate},
                          {"stepped_shaft", steppedShaft},
                          {"pipe_elbow", pipeElbow},
                          {"cut_capsule", cutCapsule},
                          {"filleted_bracket", filletedBracket},
                          {"countersunk_plate", countersunkPlate},
                          {"spoked_wheel", spokedWheel},
                          {"chamfered_nut", chamferedNut},
                          {"cross_manifold", crossManifold}};
    int failures = 0;
    for (const Part& part : parts) {
        try {
            TopoDS_Shape shape = part.build();
            if (shape.IsNull() || diagonal(shape) <= 0.0) throw Standard_Failure("empty shape");
            BRepMesh_IncrementalMesh mesh(shape, relative * diagonal(shape), Standard_False,
                                          angular, Standard_False);
            if (!mesh.IsDone()) throw Standard_Failure("meshing failed");
            StlAPI_Writer writer;
            writer.ASCIIMode() = Standard_False;
            const std::string path = folder + "/" + part.name + ".stl";
            if (!writer.Write(shape, path.c_str()))
                throw Standard_Failure("cannot write the STL file");
            std::printf("occt_models: %s\n", path.c_str());
        } catch (const Standard_Failure& e) {
            std::fprintf(stderr, "occt_models: %s FAILED: %s\n", part.name, e.GetMessageString());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
