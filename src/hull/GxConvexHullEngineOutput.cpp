// The output of the convex hull engine: the hull as a tri-strip set, the box shape, and
// the classification of parts against the hull.
#include <memory>

#include "hull/GxConvexHullEngine.h"
#include "toolkit/GxBBHierRayIntersect.h"
#include "toolkit/GxBBHierShapeIntersect.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxLOD.h"
#include "toolkit/GxLimits.h"
#include "toolkit/GxRay3f.h"
#include "toolkit/GxShape.h"
#include "toolkit/GxVersion.h"

namespace {
const char* const kClass = "GxConvexHullEngine";

// The box shape's triangles as corner numbers of GxBox3f::corner (bit 0 maximum x, bit 1
// maximum y, bit 2 maximum z): faces -x, +x, -y, +y, -z, +z, two triangles each, every
// one counter-clockwise seen from outside.
constexpr int kBoxTriangles[12][3] = {
    {0, 4, 6}, {0, 6, 2},  // -x
    {1, 3, 7}, {1, 7, 5},  // +x
    {0, 1, 5}, {0, 5, 4},  // -y
    {2, 6, 7}, {2, 7, 3},  // +y
    {0, 2, 3}, {0, 3, 1},  // -z
    {4, 5, 7}, {4, 7, 6},  // +z
};
}  // namespace

// Fills `shape` only on success and leaves it null on every failure. It collects the hull facets
// reachable from `root` and turns each one into a single triangle with its own flat normal. On
// success the new shape also becomes the engine's hull shape, and the cached hierarchy is dropped
// so that _exactTest builds a fresh one from it.
unsigned GxConvexHullEngine::createTriStripSet(GxTriStripSet*& shape, GxConvexHullSimplex* root) {
    shape = nullptr;
    if (!root) return GxErrorState::fail(kClass, "createTriStripSet", "root", 1);
    // A root whose peak has no vertex carries no hull, and this is reported as code 5 rather than
    // producing an empty shape.
    if (!root->peak.vertex)
        return GxErrorState::fail(kClass, "createTriStripSet", "Unable to generate convex hull.",
                                  5);
    // A null m_seesBasis means the working state was never prepared, so it is set up here before
    // any normal is computed.
    if (!m_seesBasis && !initialize()) return GxErrorState::passOn();
    GxVec<GxConvexHullSimplex*> facets;
    if (!collectHullFacets(root, facets)) return GxErrorState::passOn();
    // The setting is changed on the engine itself, so vertex colouring stays off for later calls
    // too.
    if (m_preserveTextures && m_vertexColoring) m_vertexColoring = 0;  // textures win

    // The three bindings are normals, textures and colours, in that order. Normals are bound per
    // primitive. Textures and colours are bound per vertex only when their setting is on, so the
    // iterators passed to addPrimitive must be empty for the other two.
    auto* pShape =
        new GxTriStripSet(GxVertexShape::PerPrim,
                          m_preserveTextures ? GxVertexShape::PerVertex : GxVertexShape::NoBind,
                          m_vertexColoring ? GxVertexShape::PerVertex : GxVertexShape::NoBind);
    if (!pShape)
        return GxErrorState::fail(
            kClass, "createTriStripSet",
            "Allocation failed: shape = new GxTriStripSet( GxVertexShape::PerPrim, ( "
            "_preserveTextures ) ? GxVertexShape::PerVertex : GxVertexShape::NoBind, ( "
            "_vertexColoring ) ? GxVertexShape::PerVertex : GxVertexShape::NoBind )",
            20);
    GxAutoPtr<GxTriStripSet> held(pShape);

    // Normals of facets never tested are computed against this root's vertices.
    GxConvexHullSimplex* const savedRoot = m_root;
    const int savedDim = m_dim;
    // The normal computation reads m_root and m_dim, so both are pointed at this root and at three
    // dimensions for the loop. They are restored after it on the failure path as well, so the
    // engine's own build state is unchanged.
    m_root = root;
    m_dim = 3;
    unsigned ok = 1;
    for (GxConvexHullSimplex* f : facets) {
        if (!f->normal) {
            if (!getNormalSede(f)) {
                ok = GxErrorState::passOn();
                break;
            }
            for (int i = 0; i < 3; ++i) f->neighbors[i].setBasis(nullptr);
        }
        const double* n = f->normal->reduced;
        // The kernel's normal is negated and normalised so that the output normal faces out of the
        // hull.
        GxVec3f normal(static_cast<float>(-n[0]), static_cast<float>(-n[1]),
                       static_cast<float>(-n[2]));
        normal.normalize();
        GxVec3f corners[3];
        GxVec3f colours[3];
        GxVec2f tex[3];
        for (int i = 0; i < 3; ++i) {
            const GxConvexHullVertex* v = f->neighbors[i].vertex;
            corners[i] = GxVec3f(v->position);
            colours[i] = GxVec3f(v->color);
            tex[i] = GxVec2f(v->texCoord[0], v->texCoord[1]);
        }
        // If the cross product of the corners points against the normal, the first two corners are
        // swapped, along with their colours and texture coordinates. Example: corners (0,0,0),
        // (0,1,0), (1,0,0) give the cross product (0,0,-1); against the normal (0,0,1) the dot is
        // -1, so they become (0,1,0), (0,0,0), (1,0,0), whose cross product is (0,0,1).
        if ((corners[1] - corners[0]).cross(corners[2] - corners[0]).dot(normal) < 0.0f) {
            std::swap(corners[0], corners[1]);
            std::swap(colours[0], colours[1]);
            std::swap(tex[0], tex[1]);
        }
        // A default iterator stands for an unbound attribute and matches the NoBind chosen when
        // the shape was built.
        const GxStrideIter colourIter =
            m_vertexColoring ? GxStrideIter(colours[0].v, 3) : GxStrideIter();
        const GxStrideIter texIter =
            m_preserveTextures ? GxStrideIter(tex[0].v, 3, 2) : GxStrideIter();
        if (!pShape->addPrimitive(GxStrideIter(corners[0].v, 3), GxStrideIter(normal.v, 1),
                                  colourIter, texIter)) {
            ok = GxErrorState::passOn();
            break;
        }
    }
    m_root = savedRoot;
    m_dim = savedDim;
    if (!ok) return 0;
    // A new hull shape makes the hierarchy of the previous one stale.
    m_hullShape = held;
    m_hullHier.reset();
    shape = held.release();
    return 1;
}

// Returns null for an invalid box, or when an allocation or a primitive fails, in which case the
// error is thrown or rethrown. Otherwise it returns twelve triangles with positions only.
GxAutoPtr<GxTriStripSet> GxConvexHullEngine::createTriStripSetFromBBox(const GxBox3f& box) {
    if (!box.isValid()) return GxAutoPtr<GxTriStripSet>();
    auto* pTriStripSet =
        new GxTriStripSet(GxVertexShape::NoBind, GxVertexShape::NoBind, GxVertexShape::NoBind);
    if (!pTriStripSet) {
        GxErrorState::throwStdError(
            kClass, "createTriStripSetFromBBox",
            "Allocation failed: pTriStripSet = new GxTriStripSet (GxVertexShape::NoBind, "
            "GxVertexShape::NoBind, GxVertexShape::NoBind )",
            20);
        return GxAutoPtr<GxTriStripSet>();
    }
    GxAutoPtr<GxTriStripSet> held(pTriStripSet);
    for (const auto& t : kBoxTriangles) {
        // Example, the first -x triangle: corners 0, 4 and 6 are (min,min,min), (min,min,max) and
        // (min,max,max). (4-0)x(6-0) = (0,0,dz)x(0,dy,dz) = (-dy*dz,0,0), which points along -x,
        // out of the box.
        const GxVec3f corners[3] = {box.corner(t[0]), box.corner(t[1]), box.corner(t[2])};
        if (!pTriStripSet->addPrimitive(GxStrideIter(corners[0].v, 3), GxStrideIter(),
                                        GxStrideIter(), GxStrideIter())) {
            GxErrorState::rethrowError();
            return GxAutoPtr<GxTriStripSet>();
        }
    }
    return held;
}

// Walks the scene below the path's tail depth first and ORs together the answers of every shape it
// reaches. A group whose children lie on both sides therefore gets both PartInside and
// PartOutside.
std::uint64_t GxConvexHullEngine::intersectPart(FilterCriteria criteria, GxPath& path,
                                                const GxBox3f& box,
                                                const unsigned char* const* const* grid,
                                                GxConvexHullSimplex* root) {
    GxNode* node = path.tail();
    if (!node) return 0;
    if (node->isOfType(GxShape::classTypeID()))
        return _intersectShape(criteria, path, box, grid, root);
    // An LOD node contributes only its first child, and none at all if it has no children.
    const int children = node->isOfType(GxLOD::classTypeID()) ? std::min(node->numChildren(), 1)
                                                              : node->numChildren();
    std::uint64_t result = 0;
    for (int i = 0; i < children; ++i) {
        // If the path cannot be extended, the bits gathered so far are returned and the remaining
        // children are not visited.
        if (!path.append(node->child(i))) return result;
        result |= intersectPart(criteria, path, box, grid, root);
        // The child is removed again so that the path is as the caller gave it for the next
        // sibling and on return.
        path.removeLast();
    }
    return result;
}

// Tries the cheapest tests first: a world box apart from `box`, then grid cells that are all
// inside, then world box corners that are all inside the hull. Only after those does it run the
// vertex or box test chosen by `criteria`.
std::uint64_t GxConvexHullEngine::_intersectShape(FilterCriteria criteria, GxPath& path,
                                                  const GxBox3f& box,
                                                  const unsigned char* const* const* grid,
                                                  GxConvexHullSimplex* root) {
    const auto* shape = static_cast<const GxShape*>(path.tail());
    std::unique_ptr<GxTriIter> iter(shape->triIter());
    // A shape without triangles, or a missing root, gives 0, meaning no answer.
    if (!iter || !root) return 0;
    GxMatrix4f xform;
    path.accumulateTransforms(xform);
    const GxBox3f worldBox = shape->bBox(0).transform(xform);
    if (!worldBox.intersect(box)) return PartOutside;
    if (grid && _boxCellsAllCode(grid, worldBox, CellInside)) return PartInside;
    unsigned inside = 0;
    // The hull is convex, so the box lies inside it when its eight corners do.
    if (!_bBoxInsideConvexHull(inside, worldBox, root)) return 0;
    if (inside) return PartInside;

    std::uint64_t result = 0;
    // Each vertex is counted as in or out, and the loop stops as soon as both counts are positive.
    // A vertex in an inside cell counts as in without a test. A vertex in a crossing cell is
    // tested exactly. Any other code, including a vertex off the grid, counts as out.
    if (criteria == FilterByVertices) {
        GxAVec<GxVec3f> positions;
        if (!_extractVertices(positions, nullptr, nullptr, iter.get(), xform, nullptr)) return 0;
        int in = 0, out = 0;
        for (int i = 0; i < positions.length() && !(in > 0 && out > 0); ++i) {
            int c[3];
            unsigned char code = CellCrossing;  // without a grid every vertex is tested exactly
            if (grid)
                code = _computeCellID(c, positions[i]) ? grid[c[0]][c[1]][c[2]]
                                                       : static_cast<unsigned char>(CellOutside);
            if (code == CellInside) {
                ++in;
            } else if (code == CellCrossing) {
                unsigned vertexInside = 0;
                if (!pointInsideConvexHull(vertexInside, GxVec3d(positions[i]), root)) return 0;
                ++(vertexInside ? in : out);
            } else {
                ++out;
            }
        }
        if (in > 0 && out > 0) return PartCrossing;
        // With no vertices at all, `out` is also 0, so the answer is inside.
        if (out == 0) return PartInside;
        // Even when every vertex is out, the part's triangles may still cut the hull or surround
        // it. That is settled by the exact test on the part's own hierarchy, placed in the world
        // by `xform`.
        GxAutoPtr<GxBBHier> partHier(new GxBBHier);
        if (!partHier || !partHier->build(*shape)) return 0;
        if (!_exactTest(result, *partHier, xform, box)) return 0;
        return result;
    }
    // The world box is turned into a triangle shape whose corners are already in world
    // coordinates, so it is tested with the identity transform.
    GxAutoPtr<GxTriStripSet> boxShape = createTriStripSetFromBBox(worldBox);
    if (!boxShape) return 0;
    GxAutoPtr<GxBBHier> partHier(new GxBBHier);
    if (!partHier || !partHier->build(*boxShape)) return 0;
    if (!_exactTest(result, *partHier, GxMatrix4f(), box)) return 0;
    return result;
}

// Requires the hull shape from createTriStripSet. Any meeting between the part's triangles and the
// hull's triangles means crossing. Otherwise the part is either wholly outside the hull or wraps
// around it, and rays cast from the hull's centroid decide between the two.
unsigned GxConvexHullEngine::_exactTest(std::uint64_t& result, const GxBBHier& partHier,
                                        const GxMatrix4f& partXform, const GxBox3f& box) {
    result = 0;
    if (!m_hullShape)
        return GxErrorState::fail(kClass, "intersectPart", "hull shape (createTriStripSet first)",
                                  1);
    if (!m_hullHier) {
        int type = 0, leafSize = 0, depth = 0;
        // The hierarchy build parameters are global, so they are saved, set to object median for
        // the hull, and restored whether or not the build succeeds.
        GxBBHier::getBuildParams(type, leafSize, depth);
        GxBBHier::setBuildParams(GxBBHier::ObjectMedian, 0, -1);
        GxAutoPtr<GxBBHier> hier(new GxBBHier);
        const unsigned built = hier && hier->build(*m_hullShape);
        GxBBHier::setBuildParams(type, leafSize, depth);
        if (!hier)
            return GxErrorState::fail(kClass, "intersectPart",
                                      "Allocation failed: hier = new GxBBHier", 20);
        if (!built) return GxErrorState::passOn();
        m_hullHier = hier;
    }
    GxBBHierShapeIntersect meeting;
    if (!meeting.evaluate(partHier, partXform, *m_hullHier, GxMatrix4f()))
        return GxErrorState::passOn();
    if (meeting.intersects()) {
        result = PartCrossing;
        return 1;
    }
    GxVec3f centroid;
    float tolerance = 0.0f;
    if (!_computeHullCentroid(centroid) || !GxBox3f::calculateEpsilon(box, tolerance))
        return GxErrorState::passOn();
    unsigned encloses = 0;
    if (!isShapeEncloseHull(encloses, partHier, partXform, centroid, tolerance))
        return GxErrorState::passOn();
    result = encloses ? PartEncloses : PartOutside;
    return 1;
}

// Takes the mean of the hull shape's vertex list. Every listed vertex is a hull corner and the
// hull is convex, so the mean lies inside the hull. An empty list gives the zero vector, and a
// missing hull shape gives 0.
unsigned GxConvexHullEngine::_computeHullCentroid(GxVec3f& c) const {
    c = GxVec3f();
    if (!m_hullShape) return 0;
    const GxVec<GxVec3f>& vertices = m_hullShape->vertexList();
    if (vertices.isEmpty()) return 1;
    for (const GxVec3f& v : vertices) c += v;
    c *= 1.0f / static_cast<float>(vertices.length());
    return 1;
}

// Casts six axis rays from the centroid. An odd number of hits along a ray means the centroid is
// inside the part's surface in that direction. More than three odd rays, that is four or more,
// means the part encloses the hull. Example: a closed box around the centroid is hit once by each
// ray, so 6 rays are odd and it encloses; a part off to the +x side is hit twice by the +x ray, so
// 0 rays are odd and it is outside.
unsigned GxConvexHullEngine::isShapeEncloseHull(unsigned& encloses, const GxBBHier& partHier,
                                                const GxMatrix4f& partXform,
                                                const GxVec3f& centroid, float tolerance) {
    encloses = 0;
    // For any other library version the answer is always "does not enclose".
    if (!(GxVersion::majorVersion() == 5 && GxVersion::minorVersion() > 1)) return 1;
    // The rays start at the hull's centroid in the world; the part's hierarchy is in the
    // part's own frame, so they are carried there by the inverse of its placement.
    GxMatrix4f worldToPart;
    // A placement that cannot be inverted also gives "does not enclose", and this still counts as
    // success.
    if (!partXform.invert(worldToPart)) return 1;
    static const GxVec3f kDirections[6] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                           {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
    GxBBHierRayIntersect caster(&partHier);
    int odd = 0;
    for (const GxVec3f& d : kDirections) {
        GxRay3f ray;
        ray.set(centroid, d);
        ray.transform(worldToPart);
        int hits = 0;
        // The ray tolerance comes from the query box passed to _exactTest.
        if (!caster.evaluate(ray, 0.0f, GxLimits::floatMax, tolerance, hits))
            return GxErrorState::passOn();
        odd += hits % 2;
    }
    encloses = odd > 3;
    return 1;
}
