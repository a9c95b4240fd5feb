#pragma once
// RqBrepTessParams: the tessellation settings of the second B-rep view (GxRQBrep), which
// works in metres. GxRQBrep::initializeTessParam fills one with the view's defaults.
//
//   chordal     largest distance between an edge's polyline and the edge, in metres;
//               0 means 0.5 % of the part's box diagonal, a negative value its magnitude
//   angular     largest turn between neighbouring segments, in radians (0: 20 degrees)
//   maxSegment  segments longer than this (metres) are split; 0: no limit
//   minSize     segments are not made shorter than this (metres); 0: no limit
// @sa GxRQBrep
struct RqBrepTessParams {
    double chordal = 0.0;
    double angular = 0.0;
    double maxSegment = 0.0;
    double minSize = 0.0;
};
