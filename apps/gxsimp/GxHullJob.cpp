/*
 * Builds a hull of a model with one of two simplifiers and reports it. The convex hull is built
 * when no plane set was chosen, otherwise a hull clipped by cube face, edge and corner planes.
 * run() picks the path, times it, and leaves in the members the result and, for the convex hull,
 * the pipeline counts. print() reads those members afterwards and takes the input triangle count
 * from the model it is given, so it should get the model passed to run().
 */
#include "GxHullJob.h"

#include <chrono>
#include <set>
#include <tuple>

#include "hull/GxConvexHullSimplifier.h"
#include "hull/GxHullSimplifier.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxTriStripSet.h"

unsigned GxHullJob::run(const GxNode& model) {
    // The old result is dropped first, so a failed run leaves result() null rather than an earlier
    // hull.
    m_result.reset();
    const auto start = std::chrono::steady_clock::now();
    const unsigned ok = m_planes.empty() ? runConvexHull(model) : runPlaneHull(model);
    m_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return ok;
}

unsigned GxHullJob::runConvexHull(const GxNode& model) {
    GxConvexHullSimplifier s;
    // Texture preservation is switched off for the convex hull; a failing setup step passes on the
    // error state.
    if (!s.initialize() || !s.setVertexColoring(m_colors) || !s.setPreserveTextures(0))
        return GxErrorState::passOn();
    GxNode* out = nullptr;
    if (!s.apply(model, out)) return GxErrorState::passOn();
    m_result = GxAutoPtr<GxNode>::adopt(out);
    m_shapesConsidered = s.shapesConsidered();
    m_shapesRemainingCell = s.shapesRemainingCell();
    m_shapesRemainingHull = s.shapesRemainingHull();
    m_verticesEliminatedCell = s.verticesEliminatedCell();
    m_verticesPreCollocate = s.verticesPreCollocate();
    m_verticesPostCollocate = s.verticesPostCollocate();
    return 1;
}

unsigned GxHullJob::runPlaneHull(const GxNode& model) {
    GxHullSimplifier s;
    s.AddCubeFacePlanes();
    // Plane sets nest: every set has the face planes, any string other than "cube" adds the edge
    // planes, and only "cube+edges+corners" adds the corner planes.
    if (m_planes != "cube") s.AddCubeEdgePlanes();
    if (m_planes == "cube+edges+corners") s.AddCubeVertexPlanes();
    GxNode* out = nullptr;
    if (!s.apply(model, out)) return GxErrorState::passOn();
    m_result = GxAutoPtr<GxNode>::adopt(out);
    return 1;
}

void GxHullJob::print(std::FILE* out, const GxNode& model) const {
    int nodes = 0, inputTriangles = 0;
    model.statistics(nodes, inputTriangles);
    const char* kind = m_planes.empty() ? "convex hull" : "plane-clipped hull";
    if (!m_result) {
        std::fprintf(out, "%s: the model has no triangles, no hull (%.1f ms)\n", kind, m_ms);
        return;
    }
    // The hull is read as a triangle-strip set for its vertex list and triangle count.
    const auto* hull = static_cast<const GxTriStripSet*>(m_result.get());
    // Every triangle has corners of its own: count the distinct positions.
    std::set<std::tuple<float, float, float>> vertices;
    // Exact float triples are compared, so positions that differ in the last bit count as two
    // vertices.
    for (const GxVec3f& v : hull->vertexList()) vertices.emplace(v[0], v[1], v[2]);
    std::fprintf(out, "%s%s%s: %d triangles -> %d triangles, %zu vertices, %.1f ms\n", kind,
                 m_planes.empty() ? "" : " with planes ", m_planes.c_str(), inputTriangles,
                 hull->numTriangles(), vertices.size(), m_ms);
    // The pipeline statistics are filled only on the convex-hull path.
    if (!m_planes.empty()) return;
    std::fprintf(
        out,
        "pipeline: %d shape(s) considered, %d left after the cell test, %d after the hull test\n",
        m_shapesConsidered, m_shapesRemainingCell, m_shapesRemainingHull);
    std::fprintf(out,
                 "          %d vertices dropped in inner cells, %d collected, %d distinct after "
                 "collocation\n",
                 m_verticesEliminatedCell, m_verticesPreCollocate, m_verticesPostCollocate);
}
