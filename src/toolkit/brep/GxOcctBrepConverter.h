#pragma once
// GxOcctBrepConverter: makes a GxBrep from an OpenCASCADE shape.
//
// Topology. Every solid becomes a region whose shells come outer shell first; shells and
// faces that belong to no solid gather in one more region (a face outside any shell gets a
// shell of its own). Each face's wires become loops (the outer wire first), their edges in
// wire order become coedges (an edge used against its curve's direction is XYZ-reversed),
// and the shape's edges and vertices are shared by all that use them (OpenCASCADE's IsSame).
// A face reversed in its shell against its surface is marked reversed; its loops run in the
// face's orientation (the outer loop anticlockwise seen from outside the solid), so the two
// coedges of an edge between two faces of a closed shell run in opposite directions. Edges outside any face (free wires) are kept as edges without coedges.
//
// Geometry. Curves and surfaces become NURBS through OpenCASCADE's conversion to
// B-splines, trimmed to the part the edge or face uses, with each edge's parameter shifted
// to start at 0. Where the exact conversion would change the parameterisation (conics and
// surfaces of revolution are converted with a rational parameter that is not the angle),
// which would let a face's trims and its surface disagree, the curve or surface is
// approximated instead with OpenCASCADE's B-spline approximation in its own parameter, to
// 1e-6 of the shape's size. So trims evaluated on the surface land on the edges, and an edge
// curve and its trims share their parameter.
//
// Degenerate edges (poles, apexes) get a curve reduced to the vertex's point.
// The B-rep carries a GxOcctBrepKernel over the shape.
//
// Failures: a shape without faces or edges (code 1), and geometry OpenCASCADE cannot
// convert (code 5, with its message); OpenCASCADE exceptions never pass through.
// @sa GxBrep, GxOcctBrepKernel, GxOcctBrepSource
class GxBrep;
class TopoDS_Shape;

class GxOcctBrepConverter {
public:
    // A new B-rep of `shape` with one reference for the caller.
    static unsigned toBrep(const TopoDS_Shape& shape, GxBrep*& out);
};
