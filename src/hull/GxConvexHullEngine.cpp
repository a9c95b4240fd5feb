// The kernel of the convex hull engine: the triangulation, the reduction on which every
// orientation test rests, visibility, seeding and quickhull insertion.
#include "hull/GxConvexHullEngine.h"

#include <algorithm>
#include <cmath>

#include "toolkit/GxAlloc.h"
#include "toolkit/GxErrorState.h"

namespace {
const char* const kClass = "GxConvexHullEngine";

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Determinant of the rows u, w, p.
double det3(const double* u, const double* w, const double* p) {
    return u[0] * (w[1] * p[2] - w[2] * p[1]) - u[1] * (w[0] * p[2] - w[2] * p[0]) +
           u[2] * (w[0] * p[1] - w[1] * p[0]);
}
}  // namespace

const double GxConvexHullEngine::s_fErrMin = 1.0950316209346055e-11;
const double GxConvexHullEngine::s_fErrMinSq = 1.1990942508466696e-22;
const double GxConvexHullEngine::s_fPrecisionMult = 1.0e6;
// Evaluates to 53, the number of significand bits in a double; _scaleFactor takes it as the
// ceiling for the scale exponent.
const int GxConvexHullEngine::s_iExactBits = static_cast<int>(53.0 * std::log(2.0) / std::log(2.0));

GxConvexHullEngine::GxConvexHullEngine() = default;

// Delegates to operator=, so only the five settings are copied and the copy starts with no
// triangulation or working state.
GxConvexHullEngine::GxConvexHullEngine(const GxConvexHullEngine& o) : GxTypeDef(o) { *this = o; }

// Copies settings only: the target keeps its own triangulation, owned simplices and kernel state.
GxConvexHullEngine& GxConvexHullEngine::operator=(const GxConvexHullEngine& o) {
    m_vertexColoring = o.m_vertexColoring;
    m_preserveTextures = o.m_preserveTextures;
    m_collocateEps = o.m_collocateEps;
    m_collocateMaxPts = o.m_collocateMaxPts;
    m_spatialGridCells = o.m_spatialGridCells;
    return *this;
}

// Every owned simplex is deleted, linked or not, before the working storage goes.
GxConvexHullEngine::~GxConvexHullEngine() {
    while (m_owned) _deleteSimplex(m_owned);
    freeStorage();
}

// ---------------------------------------------------------------------------------------
// Working state

unsigned GxConvexHullEngine::initialize() {
    // Any current triangulation and kernel state are dropped first, so initialize also serves as a
    // reset.
    freeTriangulation(m_root);
    _releaseKernel();
    m_pNeigh.reset(gxNew<GxConvexHullNeighbor>());
    if (!m_pNeigh)
        return GxErrorState::fail(kClass, "initialize",
                                  "Allocation failed: _pNeigh = new GxConvexHullNeighbor", 20);
    GxConvexHullBasis* sede = gxNew<GxConvexHullBasis>();
    if (!sede)
        return GxErrorState::fail(kClass, "initialize",
                                  "Allocation failed: _sedeBasis = new GxConvexHullBasis", 20);
    sede->scale = -1;
    GxConvexHullTriangulationNode::assign(m_sedeBasis, sede);
    GxConvexHullBasis* seesBasis = gxNew<GxConvexHullBasis>();
    if (!seesBasis)
        return GxErrorState::fail(kClass, "initialize",
                                  "Allocation failed: _seesBasis = new GxConvexHullBasis", 20);
    GxConvexHullTriangulationNode::assign(m_seesBasis, seesBasis);
    m_dim = 0;
    // The stamp counters keep counting across runs: a triangulation from an earlier run
    // that a host still walks must never meet a stamp it already carries.
    return 1;
}

void GxConvexHullEngine::_releaseKernel() {
    m_pNeigh.reset();
    GxConvexHullTriangulationNode::assign<GxConvexHullBasis>(m_sedeBasis, nullptr);
    GxConvexHullTriangulationNode::assign<GxConvexHullBasis>(m_seesBasis, nullptr);
    m_pending.clear();
    m_visible.clear();
    m_newFacets.clear();
    // Each vertex on the moving list holds a reference, released before the list is cleared.
    for (GxConvexHullVertex* v : m_moving) v->unref();
    m_moving.clear();
}

// _releaseKernel only clears the lists; the freeAll calls after it also give back their storage.
unsigned GxConvexHullEngine::freeStorage() {
    _releaseKernel();
    m_stack.freeAll();
    m_visible.freeAll();
    m_newFacets.freeAll();
    m_pending.freeAll();
    m_moving.freeAll();
    m_ridgeEnds.freeAll();
    return 1;
}

// The new simplex becomes the head of the owned list; with `from` it starts as a copy of that
// simplex.
GxConvexHullSimplex* GxConvexHullEngine::_newSimplex(const GxConvexHullSimplex* from) {
    GxConvexHullSimplex* s =
        from ? gxNew<GxConvexHullSimplex>(*from) : gxNew<GxConvexHullSimplex>();
    if (!s) return nullptr;
    s->ownedNext = m_owned;
    if (m_owned) m_owned->ownedPrev = s;
    m_owned = s;
    return s;
}

// Unlinks in constant time, moving the head when `s` was first.
void GxConvexHullEngine::_deleteSimplex(GxConvexHullSimplex* s) {
    if (s->ownedPrev)
        s->ownedPrev->ownedNext = s->ownedNext;
    else
        m_owned = s->ownedNext;
    if (s->ownedNext) s->ownedNext->ownedPrev = s->ownedPrev;
    delete s;
}

// `root` is only tested for null: any non-null root frees the whole owned list.
unsigned GxConvexHullEngine::freeTriangulation(GxConvexHullSimplex* root) {
    if (!root) return 1;
    // The engine holds one triangulation at a time, and its list holds every simplex of
    // it, including those a failed build made but never linked: walking the links could
    // miss them, and would need memory at the very moment it may have run out.
    while (m_owned) _deleteSimplex(m_owned);
    m_root = nullptr;
    m_dim = 0;
    m_pending.clear();
    m_visible.clear();
    m_newFacets.clear();
    return 1;
}

unsigned GxConvexHullEngine::collectHullFacets(GxConvexHullSimplex* root,
                                               GxVec<GxConvexHullSimplex*>& facets) {
    facets.clear();
    if (!root) return 1;
    // Each walk takes a fresh stamp, so marks left by earlier walks never match.
    const int stamp = ++m_stamp;
    m_stack.clear();
    root->visit = stamp;
    if (!m_stack.append(root)) return GxErrorState::passOn();
    while (!m_stack.isEmpty()) {
        GxConvexHullSimplex* s = m_stack.last();
        m_stack.removeLast();
        if (s->isHullFacet() && !facets.append(s)) return GxErrorState::passOn();
        // The walk follows the peak and three neighbour records, which assumes a three-dimensional
        // triangulation.
        GxConvexHullSimplex* links[4] = {s->peak.simplex, s->neighbors[0].simplex,
                                         s->neighbors[1].simplex, s->neighbors[2].simplex};
        for (GxConvexHullSimplex* n : links) {
            if (!n || n->visit == stamp) continue;
            n->visit = stamp;
            if (!m_stack.append(n)) return GxErrorState::passOn();
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
// Reduction

double GxConvexHullEngine::_scaleFactor(GxConvexHullBasis& v, GxConvexHullSimplex* s, int k,
                                        int j) {
    // The scale ceiling is recomputed only in the first ten rounds, and the sums over the earlier
    // basis vectors only in round 0. Example: sqa = 2^40 gives labound 20; with k = 3 the ceiling
    // is 53 - 20 - 0.66 - 1 = 31.34.
    if (j < 10) {
        const double labound = std::logb(v.sqa) / 2;
        m_maxScale = s_iExactBits - labound - 0.66 * (k - 2) - 1;
        if (m_maxScale < 1) m_maxScale = 1;
        if (j == 0) {
            m_ldetBound = 0.0;
            m_sb = 0.0;
            for (int i = k - 1; i > 0; --i) {
                const GxConvexHullBasis* b = s->neighbors[i].basis;
                m_sb += b->sqb;
                m_ldetBound += std::logb(b->sqb) / 2 + 1;
                m_ldetBound -= b->scale;
            }
        }
    }
    // Returning 0 scales the raw vector to zero in _reduceInner; every rounding step then adds 0,
    // so the next round has sqa = sqb = 0, passes `2 * sqb >= sqa`, and ends the reduction.
    if (m_ldetBound - v.scale + std::logb(v.sqb) / 2 + 1 < 0) return 0.0;
    // Half the binary log of 2 * sb / (sqb + sqa * s_fErrMin), clamped to [0, maxScale]. Example:
    // sb = 2^20 and sqb = 2^4, the small term left out, gives logb(2^17) = 17, so lscale is 8 and
    // the factor is 256.
    m_lscale = static_cast<int>(std::logb(2 * m_sb / (v.sqb + v.sqa * s_fErrMin)) / 2);
    if (m_lscale > m_maxScale)
        m_lscale = static_cast<int>(m_maxScale);
    else if (m_lscale < 0)
        m_lscale = 0;
    // `scale` adds up the exponents applied to the raw vector over all rounds.
    v.scale += m_lscale;
    return std::ldexp(1.0, m_lscale);
}

unsigned GxConvexHullEngine::_reduceInner(GxConvexHullBasis& v, GxConvexHullSimplex* s, int k) {
    double* va = v.raw;
    double* vb = v.reduced;
    // With no earlier basis vector to project out, the reduced vector is the raw one.
    if (k <= 1) {
        std::copy(va, va + 3, vb);
        v.sqa = v.sqb = dot3(va, va);
        return 1;
    }
    // Up to 250 rounds: project out the earlier basis vectors, accept when little length was lost,
    // else scale the raw vector up, remove rounded integer multiples of the earlier raw vectors,
    // and try again; after the last round it fails with code 5.
    for (int j = 0; j < 250; ++j) {
        std::copy(va, va + 3, vb);
        for (int i = k - 1; i > 0; --i) {
            const GxConvexHullBasis* b = s->neighbors[i].basis;
            // The coefficient comes from b's reduced vector but is applied to b's raw vector, the
            // lattice vector it stands for.
            const double dd = -dot3(b->reduced, vb) / b->sqb;
            for (int c = 0; c < 3; ++c) vb[c] += dd * b->raw[c];
        }
        v.sqb = dot3(vb, vb);
        v.sqa = dot3(va, va);
        // Accepted when at most half the squared length was lost: sqa = 8 with sqb = 4 passes, sqb
        // = 3 goes on.
        if (2 * v.sqb >= v.sqa) return 1;

        const double scale = _scaleFactor(v, s, k, j);
        for (int c = 0; c < 3; ++c) va[c] *= scale;
        for (int i = k - 1; i > 0; --i) {
            const GxConvexHullBasis* b = s->neighbors[i].basis;
            // floor(x + 0.5) rounds to the nearest integer, so the raw vector stays an integer
            // combination of lattice vectors.
            const double dd = std::floor(-dot3(b->reduced, va) / b->sqb + 0.5);
            for (int c = 0; c < 3; ++c) va[c] += dd * b->raw[c];
        }
    }
    return GxErrorState::fail(kClass, "reduceInner", "reduceInner failed.", 5);
}

unsigned GxConvexHullEngine::_reduce(GxConvexHullBasis& b, const double p[3],
                                     GxConvexHullSimplex* s, int k) {
    // Offsets are taken from the simplex's record-0 vertex.
    const double* q = s->neighbors[0].vertex->coords;
    b.scale = 0;
    for (int c = 0; c < 3; ++c) b.raw[c] = b.reduced[c] = p[c] - q[c];
    return _reduceInner(b, s, k);
}

// Record 0 gets the shared sede basis; the remaining records without a basis, up to m_dim - 1, are
// reduced in order, each against those before it.
unsigned GxConvexHullEngine::getBasisSede(GxConvexHullSimplex* s) {
    int k = 1;
    if (!s->neighbors[0].basis) {
        s->neighbors[0].setBasis(m_sedeBasis);
    } else {
        while (k < m_dim && s->neighbors[k].basis) ++k;
    }
    for (; k < m_dim; ++k) {
        GxConvexHullBasis* b = gxNew<GxConvexHullBasis>();
        if (!b)
            return GxErrorState::fail(kClass, "getBasisSede",
                                      "Allocation failed: newBasis = new GxConvexHullBasis", 20);
        s->neighbors[k].setBasis(b);
        if (!_reduce(*b, s->neighbors[k].vertex->coords, s, k)) return GxErrorState::passOn();
    }
    return 1;
}

unsigned GxConvexHullEngine::getNormalSede(GxConvexHullSimplex* s) {
    if (!getBasisSede(s)) return GxErrorState::passOn();
    // The trial vertices: the root's records from the top dimension down, then its peak.
    auto trialVertex = [&](int r) {
        return r > 0 ? m_root->neighbors[r - 1].vertex : m_root->peak.vertex;
    };
    // In three dimensions the normal is the cross product of the reduced vectors of records 1 and
    // 2.
    if (m_dim == 3) {
        GxConvexHullBasis* n = gxNew<GxConvexHullBasis>();
        if (!n)
            return GxErrorState::fail(kClass, "getNormalSede",
                                      "Allocation failed: newNormal = new GxConvexHullBasis", 20);
        s->setNormal(n);
        const double* a = s->neighbors[1].basis->reduced;
        const double* b = s->neighbors[2].basis->reduced;
        double* c = n->reduced;
        c[0] = a[1] * b[2] - a[2] * b[1];
        c[1] = a[2] * b[0] - a[0] * b[2];
        c[2] = a[0] * b[1] - a[1] * b[0];
        n->sqb = dot3(c, c);
        // Orient the normal into the hull: the first root vertex off this facet that the
        // facet sees flips it.
        for (int r = m_dim; r >= 0; --r) {
            GxConvexHullVertex* rv = trialVertex(r);
            // Vertices that belong to the facet cannot orient it and are skipped.
            if (!rv || s->recordOf(rv, m_dim) >= 0) continue;
            unsigned visible = 0;
            if (!sees(visible, rv, s)) return GxErrorState::passOn();
            if (!visible) continue;
            // sees() has just tested against the unflipped normal, and a visible vertex lies on
            // its negative side. Negating puts every root vertex off the facet on the positive
            // side, so later a negative dot product means outside.
            for (double& x : n->reduced) x = -x;
            break;
        }
        return 1;
    }
    // Below three dimensions the normal is a root vertex reduced against the facet.
    if (!s->normal) {
        GxConvexHullBasis* n = gxNew<GxConvexHullBasis>();
        if (!n)
            return GxErrorState::fail(kClass, "getNormalSede",
                                      "Allocation failed: tmpBasis = new GxConvexHullBasis", 20);
        s->setNormal(n);
    }
    for (int r = m_dim; r >= 0; --r) {
        GxConvexHullVertex* rv = trialVertex(r);
        if (!rv || s->recordOf(rv, m_dim) >= 0) continue;
        if (!_reduce(*s->normal, rv->coords, s, m_dim)) return GxErrorState::passOn();
        // A trial vertex reducing to zero lies in the facet's flat; the next one is tried.
        if (s->normal->sqb != 0) break;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
// Visibility

unsigned GxConvexHullEngine::_visibility(unsigned& visible, double& distance, const double p[3],
                                         GxConvexHullSimplex* s) {
    visible = 0;
    if (m_dim == 0) return 1;
    if (!s->normal) {
        if (!getNormalSede(s)) return GxErrorState::passOn();
        // The record bases are dropped once the normal exists; only the near-zero path below
        // rebuilds them.
        for (int i = 0; i < m_dim; ++i) s->neighbors[i].setBasis(nullptr);
    }
    GxConvexHullBasis& b = *m_seesBasis;
    b.scale = 0;
    const double* q = s->neighbors[0].vertex->coords;
    for (int c = 0; c < 3; ++c) b.raw[c] = b.reduced[c] = p[c] - q[c];
    const double* n = s->normal->reduced;
    // At most m_dim rounds: when the offset is too close to the facet's plane to call, it is
    // reduced further against the facet's basis and tested again.
    for (int round = 0; round < m_dim; ++round) {
        const double d = dot3(b.reduced, n);
        // Exactly on the plane: not visible, and `distance` is left unchanged.
        if (d == 0.0) return 1;
        // The squared cosine of the angle between the offset and the normal; at or below
        // s_fErrMinSq the sign is not trusted.
        const double dds = d * d / s->normal->sqb / dot3(b.reduced, b.reduced);
        if (dds > s_fErrMinSq) {
            // Visible on the negative side; `distance` is |d|, which is not divided by the
            // normal's length.
            visible = d < 0;
            distance = std::fabs(d);
            return 1;
        }
        if (!getBasisSede(s)) return GxErrorState::passOn();
        if (!_reduceInner(b, s, m_dim)) return GxErrorState::passOn();
    }
    // If every round stays too close to call, the point counts as not visible.
    return 1;
}

unsigned GxConvexHullEngine::sees(unsigned& visible, GxConvexHullVertex* vertex,
                                  GxConvexHullSimplex* simplex) {
    visible = 0;
    if (!simplex) return GxErrorState::fail(kClass, "sees", "simplex", 1);
    if (!vertex) return GxErrorState::fail(kClass, "sees", "vertex", 1);
    // The distance is stored in the vertex's visibility field.
    return _visibility(visible, vertex->visibility, vertex->coords, simplex);
}

unsigned GxConvexHullEngine::pointVisibleToFacet(unsigned& visible, const double p[3],
                                                 GxConvexHullSimplex* simplex) {
    visible = 0;
    if (!simplex) return GxErrorState::fail(kClass, "pointVisibleToFacet", "simplex", 1);
    double distance = 0.0;
    // The distance is computed and thrown away; only the flag is returned.
    return _visibility(visible, distance, p, simplex);
}

// ---------------------------------------------------------------------------------------
// Walks

unsigned GxConvexHullEngine::_walkTriangulation(GxConvexHullSimplex*& found, const double p[3],
                                                GxConvexHullSimplex* root,
                                                GxConvexHullVertex* vertex) {
    found = nullptr;
    // With a vertex, sees() also updates its visibility; without one, only the bare point is
    // tested.
    auto test = [&](unsigned& visible, GxConvexHullSimplex* s) {
        return vertex ? sees(visible, vertex, s) : pointVisibleToFacet(visible, p, s);
    };
    auto pushNeighbors = [&](GxConvexHullSimplex* s) {
        for (int i = 0; i < m_dim; ++i)
            if (!m_stack.append(s->neighbors[i].simplex)) return false;
        return true;
    };
    const int stamp = ++m_stamp;
    m_stack.clear();
    // The root's peak simplex is pushed unconditionally; the root's own neighbours are pushed only
    // when the root does not see the point.
    if (!m_stack.append(root->peak.simplex)) return GxErrorState::passOn();
    root->visit = stamp;
    unsigned visible = 0;
    if (!test(visible, root)) return GxErrorState::passOn();
    if (!visible && !pushNeighbors(root)) return GxErrorState::passOn();
    while (!m_stack.isEmpty()) {
        GxConvexHullSimplex* s = m_stack.last();
        m_stack.removeLast();
        // Duplicates are removed at pop time, so a simplex may be pushed several times but is
        // tested once.
        if (s->visit == stamp) continue;
        s->visit = stamp;
        if (!test(visible, s)) return GxErrorState::passOn();
        // Only visible simplices extend the walk.
        if (!visible) continue;
        // The first visible hull facet ends the walk; a null `found` means no facet reached sees
        // the point.
        if (s->isHullFacet()) {
            found = s;
            return 1;
        }
        if (!pushNeighbors(s)) return GxErrorState::passOn();
    }
    return 1;
}

unsigned GxConvexHullEngine::search(GxConvexHullSimplex*& found, GxConvexHullVertex* vertex) {
    return _walkTriangulation(found, vertex->coords, m_root, vertex);
}

unsigned GxConvexHullEngine::pointInsideConvexHull(unsigned& inside, const GxVec3d& p,
                                                   GxConvexHullSimplex* root) {
    inside = 0;
    if (!root) return GxErrorState::fail(kClass, "pointInsideConvexHull", "root", 1);
    // Coordinates must fit the hull lattice; otherwise the call fails with code 1.
    if (!GxConvexHullVertex::fitsHullLattice(p))
        return GxErrorState::fail(kClass, "pointInsideConvexHull",
                                  "finite point within the hull's coordinate range", 1);
    // The kernel is set up on first use.
    if (!m_seesBasis && !initialize()) return GxErrorState::passOn();
    // The walk orients lazily computed normals by the root's vertices: work on this root.
    GxConvexHullSimplex* const savedRoot = m_root;
    const int savedDim = m_dim;
    m_root = root;
    // Takes `root` to be a full three-dimensional hull.
    m_dim = 3;
    // Converted into the coordinates the hull vertices are stored in.
    const double q[3] = {GxConvexHullVertex::toHull(p[0]), GxConvexHullVertex::toHull(p[1]),
                         GxConvexHullVertex::toHull(p[2])};
    GxConvexHullSimplex* found = nullptr;
    const unsigned ok = _walkTriangulation(found, q, root, nullptr);
    // Restored before the result is checked, so a failed walk still leaves the engine's own root
    // and dimension.
    m_root = savedRoot;
    m_dim = savedDim;
    if (!ok) return GxErrorState::passOn();
    // Inside exactly when no hull facet sees the point.
    inside = found ? 0 : 1;
    return 1;
}

// ---------------------------------------------------------------------------------------
// Seeding

unsigned GxConvexHullEngine::outOfFlat(unsigned& out, GxConvexHullVertex* vertex) {
    out = 0;
    m_pNeigh->setVertex(vertex);
    // The dimension is raised tentatively and the root's peak vertex fills the new record;
    // clearing that record's basis makes getBasisSede compute it.
    ++m_dim;
    m_root->neighbors[m_dim - 1].setVertex(m_root->peak.vertex);
    m_root->neighbors[m_dim - 1].setBasis(nullptr);
    if (!getBasisSede(m_root)) return GxErrorState::passOn();
    if (!m_pNeigh->basis) {
        GxConvexHullBasis* b = gxNew<GxConvexHullBasis>();
        if (!b)
            return GxErrorState::fail(kClass, "outOfFlat",
                                      "Allocation failed: newBasis = new GxConvexHullBasis", 20);
        m_pNeigh->setBasis(b);
    }
    if (!_reduce(*m_pNeigh->basis, vertex->coords, m_root, m_dim)) return GxErrorState::passOn();
    m_pNeigh->setVertex(nullptr);
    // A nonzero sqa after reduction counts as out of the current flat; otherwise the dimension is
    // taken back down.
    if (m_pNeigh->basis->sqa != 0) {
        out = 1;
        return 1;
    }
    --m_dim;
    return 1;
}

unsigned GxConvexHullEngine::extendSimplices(GxConvexHullVertex* p) {
    const int oc = m_dim - 1;  // the record of the new dimension
    // Every simplex of the lower-dimensional triangulation, once.
    GxVec<GxConvexHullSimplex*> walk;
    const int stamp = ++m_stamp;
    m_stack.clear();
    m_root->visit = stamp;
    if (!m_stack.append(m_root)) return GxErrorState::passOn();
    while (!m_stack.isEmpty()) {
        GxConvexHullSimplex* s = m_stack.last();
        m_stack.removeLast();
        // Collected into a list first, because the second pass rewires the links the walk follows.
        if (!walk.append(s)) return GxErrorState::passOn();
        GxConvexHullSimplex* n = s->peak.simplex;
        if (n && n->visit != stamp) {
            n->visit = stamp;
            if (!m_stack.append(n)) return GxErrorState::passOn();
        }
        for (int i = 0; i < oc; ++i) {
            n = s->neighbors[i].simplex;
            if (n && n->visit != stamp) {
                n->visit = stamp;
                if (!m_stack.append(n)) return GxErrorState::passOn();
            }
        }
    }
    // Each simplex gains the new vertex; each interior one is copied into a hull facet
    // on the other side of the new dimension.
    for (GxConvexHullSimplex* s : walk) {
        s->neighbors[oc].setVertex(p);
        // The dimension changed, so the normal goes, and clearing record 0's basis makes
        // getBasisSede rebuild every record's basis from record 1.
        s->setNormal(nullptr);
        s->neighbors[0].setBasis(nullptr);
        if (s->isHullFacet()) continue;
        GxConvexHullSimplex* ns = _newSimplex(s);
        if (!ns)
            return GxErrorState::fail(kClass, "extendSimplices",
                                      "Allocation failed: ns = new GxConvexHullSimplex( *simplex )",
                                      20);
        // The copy gets the current stamp, like every simplex collected in this walk.
        ns->visit = stamp;
        ns->peak.clear();
        ns->peak.simplex = s;
        s->neighbors[oc].simplex = ns;
    }
    // Maps a lower simplex to its counterpart across the new dimension: a hull facet is its own,
    // and an interior one is its copy.
    auto extension = [oc](GxConvexHullSimplex* x) {
        return x->isHullFacet() ? x : x->neighbors[oc].simplex;
    };
    // A second pass is needed because every copy must exist before any of them can be linked.
    for (GxConvexHullSimplex* s : walk) {
        if (s->isHullFacet()) {
            s->neighbors[oc].simplex = extension(s->peak.simplex);
            continue;
        }
        GxConvexHullSimplex* ns = s->neighbors[oc].simplex;
        // The copy's new record takes the interior simplex's peak record, then points at the
        // extension of the peak's simplex.
        ns->neighbors[oc] = s->peak;
        ns->neighbors[oc].simplex = extension(s->peak.simplex);
        for (int i = 0; i < oc; ++i) ns->neighbors[i].simplex = extension(s->neighbors[i].simplex);
    }
    return 1;
}

unsigned GxConvexHullEngine::originHull(GxConvexHullSimplex*& root, GxConvexHullVertexSet& set) {
    root = nullptr;
    // Fewer than three vertices fail with code 5, before any earlier triangulation is freed.
    if (set.length() < 3)
        return GxErrorState::fail(
            kClass, "originHull",
            "Degenerate vertex set, minimum of three points required to construct a convex hull.",
            5);
    if (m_root) freeTriangulation(m_root);
    GxConvexHullSimplex* r = _newSimplex();
    if (!r)
        return GxErrorState::fail(kClass, "originHull",
                                  "Allocation failed: root = new GxConvexHullSimplex", 20);
    GxConvexHullSimplex* simp = _newSimplex();
    if (!simp) {
        // The half-built root is unlinked before failing, so the owned list holds only the
        // surviving simplex.
        _deleteSimplex(r);
        return GxErrorState::fail(kClass, "originHull",
                                  "Allocation failed: simp = new GxConvexHullSimplex", 20);
    }
    // `root` and `simp` start as each other's peak simplex, with set[0] as the root's peak vertex.
    r->peak.setVertex(set[0]);
    r->peak.simplex = simp;
    simp->peak.simplex = r;
    root = m_root = r;
    m_dim = 0;

    const int count = set.length();
    int next = 1;
    // Vertices are taken in order until the triangulation is three-dimensional. One outside the
    // current flat raises the dimension; one inside it is inserted through search, makeFacets and
    // connect, or skipped when no facet sees it, and the set still holds its reference.
    while (next < count && m_dim < 3) {
        GxConvexHullVertex* v = set[next++];
        unsigned out = 0;
        if (!outOfFlat(out, v)) return GxErrorState::passOn();
        if (out) {
            if (!extendSimplices(v)) return GxErrorState::passOn();
            continue;
        }
        GxConvexHullSimplex* seen = nullptr;
        if (!search(seen, v)) return GxErrorState::passOn();
        if (seen && (!makeFacets(seen, v) || !connect())) return GxErrorState::passOn();
    }
    // A flat input, such as points all in one plane, never reaches three dimensions and fails with
    // code 5.
    if (m_dim < 3)
        return GxErrorState::fail(kClass, "originHull", "Unable to simplify flat shapes", 5);
    // The centre is the average of the four root vertices, which lies inside the first
    // tetrahedron; _locateFacet measures its cones from there.
    for (int c = 0; c < 3; ++c) {
        m_centre[c] = m_root->peak.vertex->coords[c];
        for (int i = 0; i < 3; ++i) m_centre[c] += m_root->neighbors[i].vertex->coords[c];
        m_centre[c] *= 0.25;
    }

    // The vertices not taken so far go to the outside sets of the facets that see them;
    // those no facet sees lie inside and are released with the set.
    GxVec<GxConvexHullVertex*> rest;
    for (int i = next; i < count; ++i)
        if (!rest.append(set[i])) return GxErrorState::passOn();
    GxVec<GxConvexHullSimplex*> facets;
    if (!collectHullFacets(m_root, facets)) return GxErrorState::passOn();
    // Each remaining vertex goes to the first collected facet that sees it; `kept` packs the
    // unassigned ones to the front for the next facet.
    for (GxConvexHullSimplex* f : facets) {
        if (rest.isEmpty()) break;
        int kept = 0;
        for (int i = 0; i < rest.length(); ++i) {
            GxConvexHullVertex* v = rest[i];
            unsigned visible = 0;
            if (!sees(visible, v, f)) return GxErrorState::passOn();
            if (visible) {
                // The outside set takes its own reference; the set's reference is released when
                // the set is cleared.
                v->ref();
                if (!_addToOutsideSet(f, v)) {
                    v->unref();
                    return GxErrorState::passOn();
                }
            } else {
                rest[kept++] = v;
            }
        }
        rest.setLength(kept);
    }
    set.clear();
    return 1;
}

// ---------------------------------------------------------------------------------------
// Insertion

unsigned GxConvexHullEngine::makeFacets(GxConvexHullSimplex* seen, GxConvexHullVertex* p) {
    m_visible.clear();
    m_newFacets.clear();
    m_stack.clear();
    // Stamps mark the facets already examined in this insertion.
    const int stamp = ++m_stamp;
    seen->visit = stamp;
    // Each visible facet takes `p` as its peak and joins m_visible; its outside set is
    // redistributed after insertion.
    seen->peak.setVertex(p);
    if (!m_visible.append(seen) || !m_stack.append(seen)) return GxErrorState::passOn();
    while (!m_stack.isEmpty()) {
        GxConvexHullSimplex* f = m_stack.last();
        m_stack.removeLast();
        for (int i = 0; i < m_dim; ++i) {
            GxConvexHullSimplex* n = f->neighbors[i].simplex;
            if (n->visit != stamp) {
                n->visit = stamp;
                unsigned visible = 0;
                if (!sees(visible, p, n)) return GxErrorState::passOn();
                if (visible) {
                    n->peak.setVertex(p);
                    if (!m_visible.append(n) || !m_stack.append(n)) return GxErrorState::passOn();
                    continue;
                }
            }
            if (!n->isHullFacet()) continue;  // visible: replaced as well
            // A horizon ridge: a new facet joins it to p.
            GxConvexHullSimplex* ns = _newSimplex(f);
            if (!ns)
                return GxErrorState::fail(
                    kClass, "makeFacets",
                    "Allocation failed: newSimplex = new GxConvexHullSimplex( *seen )", 20);
            // Visit 0 never equals a live stamp, so later walks see the new facet as unvisited.
            ns->visit = 0;
            ns->peak.clear();
            ns->peak.simplex = f;
            ns->setNormal(nullptr);
            ns->neighbors[i].setBasis(nullptr);
            ns->neighbors[i].setVertex(p);
            f->neighbors[i].simplex = ns;
            // `back` is n's record that points at `f`; it is repointed at the new facet. If there
            // is none, the new facet is removed, f's link is restored, and the call fails with
            // code 5.
            const int back = n->recordAcross(f, m_dim);
            if (back < 0) {
                _deleteSimplex(ns);
                f->neighbors[i].simplex = n;
                return GxErrorState::fail(kClass, "makeFacets", "n->neighbors[j].simplex == seen",
                                          5);
            }
            n->neighbors[back].simplex = ns;
            if (!m_newFacets.append(ns)) return GxErrorState::passOn();
        }
    }
    return 1;
}

unsigned GxConvexHullEngine::connect() {
    // Below two dimensions, new facets share no ridge that needs linking.
    if (m_dim < 2 || m_newFacets.isEmpty()) return 1;
    m_ridgeEnds.clear();
    for (GxConvexHullSimplex* ns : m_newFacets) {
        // The new vertex is the peak of the visible facet the new facet replaces.
        int pi = -1;
        for (int i = 0; i < m_dim && pi < 0; ++i)
            if (ns->neighbors[i].vertex == ns->peak.simplex->peak.vertex) pi = i;
        if (pi < 0)
            return GxErrorState::fail(kClass, "connect", "new facet holds the new vertex", 5);
        for (int j = 0; j < m_dim; ++j) {
            if (j == pi) continue;
            // The key is the remaining vertex, neither `p` nor j; two new facets that meet across
            // a ridge through `p` share it. Example: pi = 0, j = 1 gives record 2. In two
            // dimensions every key is null, so only exactly two ends can pair.
            const GxConvexHullVertex* key = m_dim == 3 ? ns->neighbors[3 - pi - j].vertex : nullptr;
            if (!m_ridgeEnds.append(RidgeEnd{key, ns, j})) return GxErrorState::passOn();
        }
    }
    auto& ends = m_ridgeEnds.stl();
    std::sort(ends.begin(), ends.end(), [](const RidgeEnd& a, const RidgeEnd& b) {
        return std::less<const void*>()(a.key, b.key);
    });
    const int n = m_ridgeEnds.length();
    for (int k = 0; k < n; k += 2) {
        // After sorting, each key must appear exactly twice; a lone end or a third one fails with
        // code 5.
        const bool paired = k + 1 < n && ends[k].key == ends[k + 1].key &&
                            (k + 2 >= n || ends[k + 2].key != ends[k].key);
        if (!paired) return GxErrorState::fail(kClass, "connect", "horizon is a closed loop", 5);
        ends[k].facet->neighbors[ends[k].record].simplex = ends[k + 1].facet;
        ends[k + 1].facet->neighbors[ends[k + 1].record].simplex = ends[k].facet;
    }
    return 1;
}

unsigned GxConvexHullEngine::_addToOutsideSet(GxConvexHullSimplex* facet, GxConvexHullVertex* v) {
    // A facet is queued on m_pending only when its outside set goes from empty to non-empty, so it
    // is queued once per filling.
    const bool wasEmpty = facet->outside.isEmpty();
    if (!facet->outside.add(v)) return GxErrorState::passOn();
    if (wasEmpty && !m_pending.append(facet)) {
        facet->outside.takeHead();  // undo: the caller keeps its reference
        return GxErrorState::passOn();
    }
    return 1;
}

unsigned GxConvexHullEngine::partitionVertices(GxVec<GxConvexHullVertex*>& vertices) {
    // Every vertex goes to the newest new facet that sees it; the others lie inside.
    unsigned ok = 1;
    int i = 0;
    for (; i < vertices.length() && ok; ++i) {
        GxConvexHullVertex* v = vertices[i];
        GxConvexHullSimplex* target = nullptr;
        // From the newest new facet back, the first one that sees the vertex takes it.
        for (int k = m_newFacets.length() - 1; k >= 0; --k) {
            unsigned visible = 0;
            if (!sees(visible, v, m_newFacets[k])) {
                ok = GxErrorState::passOn();
                break;
            }
            if (visible) {
                target = m_newFacets[k];
                break;
            }
        }
        if (!ok) break;
        // Seen by no new facet: the vertex is inside, and its reference is released.
        if (!target) {
            v->unref();
            continue;
        }
        if (!target->isHullFacet()) {
            ok = GxErrorState::fail(kClass, "partitionVertices",
                                    "Partitioning into interior facet.", 5);
            break;
        }
        if (!_addToOutsideSet(target, v)) {
            ok = GxErrorState::passOn();
            break;
        }
    }
    // On failure the vertices not handed on are released.
    if (!ok)
        for (int k = i; k < vertices.length(); ++k) vertices[k]->unref();
    // Every reference has been handed on or released, so the list only needs clearing.
    vertices.clear();
    return ok;
}

unsigned GxConvexHullEngine::intersectWithHull(GxConvexHullSimplex* facet) {
    // takeHead hands over the outside set's reference, which this function must release on every
    // path.
    GxConvexHullVertex* v = facet->outside.takeHead();
    // The facet that keeps the vertex in its outside set sees it: the region the vertex
    // sees is found from there, without a search through the triangulation.
    unsigned visible = 0;
    if (!sees(visible, v, facet)) {
        v->unref();
        return GxErrorState::passOn();
    }
    if (!visible) {
        v->unref();
        return GxErrorState::fail(kClass, "intersectWithHull",
                                  "Found non-visible vertex in simplex's outside set.", 5);
    }
    const unsigned made = makeFacets(facet, v) && connect();
    v->unref();  // the new facets hold it now
    if (!made) return GxErrorState::passOn();
    // The outside sets of the replaced visible facets are gathered and shared out among the new
    // facets.
    m_moving.clear();
    for (GxConvexHullSimplex* f : m_visible)
        if (!f->outside.moveTo(m_moving)) return GxErrorState::passOn();
    if (!partitionVertices(m_moving)) return GxErrorState::passOn();
    return 1;
}

unsigned GxConvexHullEngine::quickhull(unsigned& changed) {
    changed = 0;
    // One facet per call: stale entries (no longer hull facets, or emptied) are dropped, and the
    // first live one is processed; `changed` tells the caller to call again.
    while (!m_pending.isEmpty()) {
        GxConvexHullSimplex* f = m_pending.last();
        m_pending.removeLast();
        if (!f->isHullFacet() || f->outside.isEmpty()) continue;
        changed = 1;
        if (!intersectWithHull(f)) return GxErrorState::passOn();
        return 1;
    }
    return 1;
}

unsigned GxConvexHullEngine::_runQuickhull() {
    unsigned changed = 1;
    // Repeats until a call finds no pending facet to process.
    while (changed)
        if (!quickhull(changed)) return GxErrorState::passOn();
    return 1;
}

// ---------------------------------------------------------------------------------------
// Entry points

unsigned GxConvexHullEngine::_makeVertex(GxConvexHullVertex*& v, const GxVec3f& p, const GxVec3f& c,
                                         const GxVec2f& t, const char* method,
                                         const char* allocation) {
    v = nullptr;
    // Coordinates outside the hull lattice fail with code 1 before any allocation.
    if (!GxConvexHullVertex::fitsHullLattice(p))
        return GxErrorState::fail(kClass, method, "finite coordinates with |c| * 1e6 < 2^52", 1);
    v = new GxConvexHullVertex(p, c, t);
    if (!v) return GxErrorState::fail(kClass, method, allocation, 20);
    // The creator's reference, held by the vertex set from here on.
    v->ref();
    return 1;
}

unsigned GxConvexHullEngine::initialConvexHull(GxConvexHullSimplex*& root,
                                               const GxAVec<GxVec3f>& positions,
                                               GxAVec<GxVec3f>& colours,
                                               GxAVec<GxVec2f>& textureCoordinates) {
    root = nullptr;
    if (!m_seesBasis && !initialize()) return GxErrorState::passOn();
    GxConvexHullVertexSet set;
    const GxVec3f noColour;
    const GxVec2f noTexture;
    for (int ii = 0; ii < positions.length(); ++ii) {
        // Colour and texture are taken only when their option is on and the array reaches this
        // index; otherwise the defaults are used.
        const GxVec3f& color = m_vertexColoring && ii < colours.length() ? colours[ii] : noColour;
        const GxVec2f& texture = m_preserveTextures && ii < textureCoordinates.length()
                                     ? textureCoordinates[ii]
                                     : noTexture;
        GxConvexHullVertex* vertex = nullptr;
        if (!_makeVertex(vertex, positions[ii], color, texture, "initialConvexHull",
                         "Allocation failed: vertex = new GxConvexHullVertex( gridVertices[ii], "
                         "color, texture )"))
            return GxErrorState::passOn();
        // When the append fails, the vertex's only reference is dropped.
        if (!set.append(vertex)) {
            vertex->unref();
            return GxErrorState::passOn();
        }
    }
    if (!originHull(root, set)) return GxErrorState::passOn();
    if (!_runQuickhull()) return GxErrorState::passOn();
    return 1;
}

unsigned GxConvexHullEngine::addRemainingVertices(GxConvexHullSimplex* root,
                                                  GxConvexHullVertexSet& set) {
    // The set is cleared on every early failure, so the caller is left holding no vertices.
    if (!root) {
        set.clear();
        return GxErrorState::fail(kClass, "addRemainingVertices", "root", 1);
    }
    // `root` must be the engine's current three-dimensional hull.
    if (root != m_root || m_dim != 3) {
        set.clear();
        return GxErrorState::fail(kClass, "addRemainingVertices", "root == the engine's hull", 1);
    }
    GxVec<GxConvexHullSimplex*> facets;
    if (!collectHullFacets(root, facets) || facets.isEmpty()) {
        set.clear();
        return GxErrorState::passOn();
    }
    // Each vertex goes to a hull facet that sees it, found by a walk over the facets'
    // cones from the hull's centre; the vertices no facet sees lie inside.
    GxConvexHullSimplex* hint = facets[0];
    int i = 0;
    unsigned ok = 1;
    for (; i < set.length(); ++i) {
        GxConvexHullVertex* v = set[i];
        GxConvexHullSimplex* found = nullptr;
        if (!_locateFacet(found, v, hint)) {
            ok = GxErrorState::passOn();
            break;
        }
        if (!found) {
            v->unref();
            continue;
        }
        if (!_addToOutsideSet(found, v)) {
            ok = GxErrorState::passOn();
            break;
        }
    }
    // Vertices from `i` on were neither handed on nor released in the loop and are released here.
    for (int k = i; k < set.length(); ++k) set[k]->unref();
    set.forget();
    if (!ok) return 0;
    // Outside sets are filled first; the insertions all happen in the quickhull loop.
    return _runQuickhull();
}

unsigned GxConvexHullEngine::_locateFacet(GxConvexHullSimplex*& found, GxConvexHullVertex* v,
                                          GxConvexHullSimplex*& hint) {
    found = nullptr;
    const double* o = m_centre;
    // The point's offset from the centre; the walk moves between facet cones, each spanned from
    // the centre through one facet's triangle.
    const double P[3] = {v->coords[0] - o[0], v->coords[1] - o[1], v->coords[2] - o[2]};
    const double pLen = std::sqrt(dot3(P, P));
    GxConvexHullSimplex* f = hint;
    // A cone side closer to the point than this is too close for doubles to call.
    bool nearSide = false;
    for (int step = 0;; ++step) {
        // After 100000 steps the walk gives up and every hull facet is tested in turn.
        if (step > 100000) return _scanFacets(found, v, m_root);
        double rel[3][3];
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c) rel[k][c] = f->neighbors[k].vertex->coords[c] - o[c];
        int exit = -1;
        nearSide = false;
        for (int t = 0; t < 3; ++t) {
            // The starting side rotates with `step`, so a walk that keeps landing on the same
            // facets tries different sides.
            const int k = (step + t) % 3;
            const double* u = rel[(k + 1) % 3];
            const double* w = rel[(k + 2) % 3];
            // For side k, the plane through the centre and the other two corners: the point leaves
            // across it when it lies on the opposite side from corner k, by more than the
            // tolerance.
            const double sideP = det3(u, w, P);
            const double sideK = det3(u, w, rel[k]);
            // The tolerance scales with the side's two edge lengths and the point's distance, so
            // it does not depend on the model's units.
            const double tol = 1e-9 * std::sqrt(dot3(u, u) * dot3(w, w)) * pLen;
            if (std::fabs(sideP) <= tol) nearSide = true;
            if ((sideP < 0) != (sideK < 0) && std::fabs(sideP) > tol) {
                exit = k;
                break;
            }
        }
        if (exit < 0) break;
        f = f->neighbors[exit].simplex;
    }
    hint = f;
    unsigned visible = 0;
    if (!sees(visible, v, f)) return GxErrorState::passOn();
    // The cone that holds the point may belong to a facet that does not see it; then the point is
    // inside and `found` stays null.
    if (visible) {
        found = f;
        return 1;
    }
    // Only when some side was too close to call are the facets around f's corners also tried.
    if (!nearSide) return 1;
    return _facetAroundVertices(found, v, f);
}

unsigned GxConvexHullEngine::_facetAroundVertices(GxConvexHullSimplex*& found,
                                                  GxConvexHullVertex* v, GxConvexHullSimplex* f) {
    // The facets around the three vertices of f: the cone of one of them holds the point
    // when the walk stopped on a side it could not call.
    found = nullptr;
    // Uses the separate mark field and counter, so the visit marks of other walks are untouched.
    const int stamp = ++m_stamp2;
    GxVec<GxConvexHullSimplex*>& stack = m_stack;
    stack.clear();
    f->mark = stamp;
    if (!stack.append(f)) return GxErrorState::passOn();
    const GxConvexHullVertex* corners[3] = {f->neighbors[0].vertex, f->neighbors[1].vertex,
                                            f->neighbors[2].vertex};
    while (!stack.isEmpty()) {
        GxConvexHullSimplex* g = stack.last();
        stack.removeLast();
        unsigned visible = 0;
        if (g != f) {
            if (!sees(visible, v, g)) return GxErrorState::passOn();
            if (visible) {
                found = g;
                return 1;
            }
        }
        for (int i = 0; i < 3; ++i) {
            GxConvexHullSimplex* n = g->neighbors[i].simplex;
            if (n->mark == stamp) continue;
            bool touches = false;
            // A neighbour is followed only when it shares a corner with `f`, which keeps the
            // search in the fans around f's three vertices.
            for (const GxConvexHullVertex* c : corners) touches = touches || n->recordOf(c, 3) >= 0;
            if (!touches) continue;
            n->mark = stamp;
            if (!stack.append(n)) return GxErrorState::passOn();
        }
    }
    return 1;
}

// Linear fallback: returns the first hull facet in collection order that sees the vertex, or null.
unsigned GxConvexHullEngine::_scanFacets(GxConvexHullSimplex*& found, GxConvexHullVertex* v,
                                         GxConvexHullSimplex* root) {
    found = nullptr;
    GxVec<GxConvexHullSimplex*> facets;
    if (!collectHullFacets(root, facets)) return GxErrorState::passOn();
    for (GxConvexHullSimplex* f : facets) {
        unsigned visible = 0;
        if (!sees(visible, v, f)) return GxErrorState::passOn();
        if (visible) {
            found = f;
            return 1;
        }
    }
    return 1;
}
