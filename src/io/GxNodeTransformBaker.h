#pragma once
// GxNodeTransformBaker: fits node transforms to file formats whose nodes hold only a
// translation, a rotation and a scale (TRS, as in glTF), and says what is left over to be
// baked into the geometry below.
//
// A node's full transform M (its own matrix after whatever its parent left over) is split
// as M = residual * written (row vectors: the residual acts first). `written` is the TRS
// transform the file node gets; `residual` is what the node's meshes must be transformed
// by and what its children inherit before their own split. Where M decomposes into TRS
// within the tolerance the residual is the identity, so meshes stay shared; where it
// carries a shear, a projection or a collapsed axis (zero scale), the TRS part still goes
// to the node and the rest moves down, to be baked into the vertices at the leaves.
//
// The written transform is what the file will hold after the exporter has turned it into
// TRS values: the caller names the rules of that exporter (see Exporter). The tolerance is
// relative: the largest difference between M and `written`, over the linear part and the
// translation, against the node's largest scale (and, for the translation, its length).
//
// Caveat: a residual is exact only up to double rounding; a non-finite M is left to the
// caller (split() reports it as not finite and changes nothing).
#include "toolkit/GxMatrix4.h"

class GxNodeTransformBaker {
public:
    // What the exporter does with a node transform on its way to the file: transforms
    // within `identityEpsilon` of the identity (per element) are left out, and a
    // translation within `droppedTranslationEpsilon` of `droppedTranslation` is not
    // written (a value below zero switches that rule off).
    struct Exporter {
        double identityEpsilon = 0.0;
        double droppedTranslation = 0.0;
        double droppedTranslationEpsilon = -1.0;
    };

    struct Split {
        GxMatrix4d written;  // a TRS transform, identity when the node gets none
        GxMatrix4d residual;  // applied to the geometry before `written`
        bool bakes = false;  // the residual is not the identity
        bool finite = true;  // false: M held a NaN or an infinity; nothing was split
    };

    static constexpr double kDefaultTolerance = 1e-5;

    explicit GxNodeTransformBaker(double tolerance = kDefaultTolerance) : m_tolerance(tolerance) {}
    GxNodeTransformBaker(double tolerance, const Exporter& exporter)
        : m_tolerance(tolerance), m_exporter(exporter) {}

    // Splits `local` placed after the parent's residual `inherited`.
    Split split(const GxMatrix4d& local, const GxMatrix4d& inherited) const;
    // The same with nothing written at this node: everything becomes residual (for a file's
    // root node, whose transform some exporters write only as a matrix).
    static Split keepAll(const GxMatrix4d& local, const GxMatrix4d& inherited);

    // The TRS transform nearest to `m`: the scale of each axis, the closest rotation to the
    // scaled-out axes, the translation unchanged; the identity's linear part for an affine
    // part that cannot be fitted (collapsed to a plane or less, or projective); for an axis
    // scale that single precision cannot square (below 1e-18 or above 1e18), that of a
    // mirror when the part mirrors and the identity's otherwise.
    static GxMatrix4d nearestTrs(const GxMatrix4d& m);

    // Whether `written` stands for `m` within `tolerance` (see above).
    static bool closeEnough(const GxMatrix4d& m, const GxMatrix4d& written, double tolerance);

private:
    // What the file holds when `trs` goes through the exporter's rules.
    GxMatrix4d afterExport(const GxMatrix4d& trs) const;

    double m_tolerance;
    Exporter m_exporter;
};
