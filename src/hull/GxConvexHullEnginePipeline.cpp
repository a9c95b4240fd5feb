// The pipeline of the convex hull engine: the cell grid, the three stages of convexHull
// and the collocation of the surviving vertices.
#include <algorithm>
#include <cmath>

#include "hull/GxConvexHullEngine.h"
#include "toolkit/GxAlloc.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxLimits.h"
#include "toolkit/GxOctTreeData.h"

namespace {
const char* const kClass = "GxConvexHullEngine";

// Releases a grid when a run leaves by any path.
struct GridHolder {
    GxConvexHullEngine& engine;
    unsigned char*** grid = nullptr;
    ~GridHolder() {
        if (grid) engine.deleteGrid(grid);
    }
};
}  // namespace

// ---------------------------------------------------------------------------------------
// Grid

unsigned GxConvexHullEngine::newGrid(unsigned char***& grid) {
    // Makes three allocations: the n*n*n cell bytes in one block, then n*n row pointers, then n
    // plane pointers. grid[x][y][z] is cells[(x*n+y)*n+z]; for example, with n = 10, cell (2,3,4)
    // is byte 234.
    grid = nullptr;
    const int n = m_spatialGridCells;
    if (n < 1) return GxErrorState::fail(kClass, "newGrid", "spatialGridCells > 0", 1);
    const std::size_t un = static_cast<std::size_t>(n);
    // One block of cells, one of row pointers, one of plane pointers.
    unsigned char* cells = gxNewArray<unsigned char>(un * un * un);
    unsigned char** rows = cells ? gxNewArray<unsigned char*>(un * un) : nullptr;
    unsigned char*** planes = rows ? gxNewArray<unsigned char**>(un) : nullptr;
    // If any allocation fails, the earlier ones are freed; deleting a null pointer does nothing.
    if (!planes) {
        delete[] rows;
        delete[] cells;
        return GxErrorState::fail(kClass, "newGrid",
                                  "Allocation failed: grid = new unsigned char**[spatialGridCells]",
                                  20);
    }
    for (std::size_t x = 0; x < un; ++x) {
        planes[x] = rows + x * un;
        for (std::size_t y = 0; y < un; ++y) planes[x][y] = cells + (x * un + y) * un;
    }
    grid = planes;
    return 1;
}

// Relies on the layout made by newGrid: grid[0][0] is the start of the cell block and grid[0] the
// start of the row block.
unsigned GxConvexHullEngine::deleteGrid(unsigned char*** grid) {
    if (!grid) return 1;
    delete[] grid[0][0];
    delete[] grid[0];
    delete[] grid;
    return 1;
}

// Holds two planes of (n+1)*(n+1) corner flags, the previous and the current x-plane of grid
// corners.
unsigned GxConvexHullEngine::_newLayer(unsigned*& layer) {
    const std::size_t side = static_cast<std::size_t>(m_spatialGridCells) + 1;
    layer = gxNewArray<unsigned>(2 * side * side);
    if (!layer)
        return GxErrorState::fail(kClass, "newLayer",
                                  "Allocation failed: layer = new unsigned[2 * side * side]", 20);
    return 1;
}

void GxConvexHullEngine::_deleteLayer(unsigned* layer) { delete[] layer; }

// The grid spans the box, with a cell size of extent/n on each axis. For example, x from 0 to 10
// with n = 10 gives cells of size 1. A flat axis has size 0 and gets the largest float as its
// inverse, so a coordinate equal to the minimum still maps to cell 0.
void GxConvexHullEngine::_setGridGeometry(const GxBox3f& box) {
    const float n = static_cast<float>(m_spatialGridCells);
    for (int k = 0; k < 3; ++k) {
        m_gridMin[k] = box.min()[k];
        m_gridMax[k] = box.max()[k];
        m_cellSize[k] = (m_gridMax[k] - m_gridMin[k]) / n;
        m_invCellSize[k] = m_cellSize[k] > 0.0f ? 1.0f / m_cellSize[k] : GxLimits::floatMax;
    }
}

// The cell index is floor((p - min)/size). Points below the grid, or not a number, are refused. A
// point at the maximum within floatEpsilon goes into the last cell, and anything beyond is
// refused. Example with min 0, size 1, n = 10: 3.7 gives cell 3, 10 gives cell 9, and 10.5 is
// refused.
unsigned GxConvexHullEngine::_computeCellID(int cell[3], const GxVec3f& p) const {
    const int n = m_spatialGridCells;
    for (int k = 0; k < 3; ++k) {
        const float x = (p[k] - m_gridMin[k]) * m_invCellSize[k];
        if (!(x >= 0.0f)) return 0;  // below the grid, or not a number
        int index = x < static_cast<float>(n) ? static_cast<int>(x) : n;
        if (index == n && std::fabs(p[k] - m_gridMax[k]) <= GxLimits::floatEpsilon) index = n - 1;
        if (index >= n) return 0;
        cell[k] = index;
    }
    return 1;
}

// Uses the same mapping but clamps to 0..n-1 instead of refusing, so a box reaching past the grid
// still gives a usable range of cells. Not-a-number maps to 0.
void GxConvexHullEngine::_clampedCell(int cell[3], const GxVec3f& p) const {
    const int n = m_spatialGridCells;
    for (int k = 0; k < 3; ++k) {
        const float x = (p[k] - m_gridMin[k]) * m_invCellSize[k];
        cell[k] = !(x > 0.0f) ? 0 : x >= static_cast<float>(n) ? n - 1 : static_cast<int>(x);
    }
}

// Returns true only when both box corners map into the grid and every cell between them carries
// `code`. An invalid box or an off-grid corner gives false, which sends the caller on to its exact
// tests.
bool GxConvexHullEngine::_boxCellsAllCode(const unsigned char* const* const* grid,
                                          const GxBox3f& box, unsigned char code) const {
    if (!box.isValid()) return false;
    int lo[3], hi[3];
    if (!_computeCellID(lo, box.min()) || !_computeCellID(hi, box.max())) return false;
    for (int x = lo[0]; x <= hi[0]; ++x)
        for (int y = lo[1]; y <= hi[1]; ++y)
            for (int z = lo[2]; z <= hi[2]; ++z)
                if (grid[x][y][z] != code) return false;
    return true;
}

// Checks the box corners one by one and stops at the first that lies outside. An invalid box
// counts as not inside, and the call still succeeds.
unsigned GxConvexHullEngine::_bBoxInsideConvexHull(unsigned& inside, const GxBox3f& box,
                                                   GxConvexHullSimplex* root) {
    inside = 0;
    if (!box.isValid()) return 1;
    for (int i = 0; i < 8; ++i) {
        if (!pointInsideConvexHull(inside, GxVec3d(box.corner(i)), root))
            return GxErrorState::passOn();
        if (!inside) return 1;
    }
    return 1;
}

// Tests the (n+1)^3 grid corners one x-plane at a time, keeping only two planes of flags; with n =
// 10 that is 1331 point tests. A cell is inside only when all eight of its corners are, which by
// convexity means the whole cell is inside. Corners all outside give outside, and a mix gives
// crossing.
unsigned GxConvexHullEngine::classifyCellWrtConvexHull(unsigned char*** grid,
                                                       GxConvexHullSimplex* root) {
    if (!grid) return GxErrorState::fail(kClass, "classifyCellWrtConvexHull", "grid", 1);
    if (!root) return GxErrorState::fail(kClass, "classifyCellWrtConvexHull", "root", 1);
    const int n = m_spatialGridCells;
    const int side = n + 1;
    unsigned* layers = nullptr;
    if (!_newLayer(layers)) return GxErrorState::passOn();
    unsigned* previous = layers;
    unsigned* current = layers + side * side;
    for (int i = 0; i <= n; ++i) {
        for (int j = 0; j <= n; ++j)
            for (int k = 0; k <= n; ++k) {
                const GxVec3d corner(double(m_gridMin[0]) + i * double(m_cellSize[0]),
                                     double(m_gridMin[1]) + j * double(m_cellSize[1]),
                                     double(m_gridMin[2]) + k * double(m_cellSize[2]));
                unsigned inside = 0;
                // If a point test fails, the layers are freed before returning.
                if (!pointInsideConvexHull(inside, corner, root)) {
                    _deleteLayer(layers);
                    return GxErrorState::passOn();
                }
                current[j * side + k] = inside;
            }
        if (i > 0) {
            for (int j = 0; j < n; ++j)
                for (int k = 0; k < n; ++k) {
                    unsigned count = 0;
                    for (int dj = 0; dj < 2; ++dj)
                        for (int dk = 0; dk < 2; ++dk)
                            count += previous[(j + dj) * side + k + dk] +
                                     current[(j + dj) * side + k + dk];
                    // When the grid has a single cell, an outside cell gets its own code.
                    grid[i - 1][j][k] = count == 8   ? CellInside
                                        : count == 0 ? (n == 1 ? CellOutsideSingle : CellOutside)
                                                     : CellCrossing;
                }
        }
        // The plane just filled becomes the previous plane, and the old previous plane is
        // overwritten next time round.
        std::swap(previous, current);
    }
    _deleteLayer(layers);
    return 1;
}

// ---------------------------------------------------------------------------------------
// Vertices

unsigned GxConvexHullEngine::_extractVertices(GxAVec<GxVec3f>& positions, GxAVec<GxVec3f>* colours,
                                              GxAVec<GxVec2f>* texCoords, GxTriIter* triIter,
                                              const GxMatrix4f& xform, unsigned char*** grid) {
    // Every triangle corner is transformed, unless the transform is the identity, and finite
    // coordinates are required, so a corner shared by several triangles appears once per triangle.
    // With a grid, corners in inside cells are dropped and counted, and a corner off the grid
    // fails with code 5. Colours and texture coordinates are taken only when their list is given
    // and the iterator binds them.
    if (!triIter) return GxErrorState::fail(kClass, "extractVertices", "triIter != NULL", 5);
    unsigned hasNormals = 0, hasTex = 0, hasColors = 0;
    triIter->bindings(hasNormals, hasTex, hasColors);
    const bool takeColours = colours && hasColors;
    const bool takeTex = texCoords && hasTex;
    const bool identity = xform.isIdentity();
    const int corners = 3 * triIter->count();
    // Room is reserved up front for three corners per triangle.
    if (!positions.preallocate(positions.length() + corners)) return GxErrorState::passOn();
    if (takeColours && !colours->preallocate(colours->length() + corners))
        return GxErrorState::passOn();
    if (takeTex && !texCoords->preallocate(texCoords->length() + corners))
        return GxErrorState::passOn();
    triIter->reset();
    GxTriCorners tri;
    while (triIter->next(tri)) {
        for (int k = 0; k < 3; ++k) {
            const GxVec3f p = identity ? tri.vertex[k] : xform.transformPoint(tri.vertex[k]);
            if (!p.isFinite())
                return GxErrorState::fail(kClass, "extractVertices", "finite vertex coordinates",
                                          1);
            if (grid) {
                int c[3];
                if (!_computeCellID(c, p))
                    return GxErrorState::fail(kClass, "computeCellID",
                                              "vertex inside the shape boxes", 5);
                if (grid[c[0]][c[1]][c[2]] == CellInside) {
                    ++m_verticesEliminatedCell;
                    continue;
                }
            }
            if (!positions.append(p)) return GxErrorState::passOn();
            if (takeColours && !colours->append(tri.color[k])) return GxErrorState::passOn();
            if (takeTex && !texCoords->append(tri.texCoord[k])) return GxErrorState::passOn();
        }
    }
    return 1;
}

unsigned GxConvexHullEngine::_populateGrid(unsigned char*** grid, GxAVec<GxVec3f>& positions,
                                           GxAVec<GxVec3f>& colours, GxAVec<GxVec2f>& texCoords,
                                           const TriIterList& triIterList,
                                           const GxAVec<GxVec4f>& materialColorList,
                                           const GxVec<GxMatrix4f>& shapeXformList,
                                           const GxVec<GxBox3f>& shapeBBoxList) {
    // Stage 1 keeps the first vertex that lands in each still-empty cell and marks that cell
    // taken. With n = 10 this gives at most 1000 representatives. A shape whose clamped box covers
    // no empty cell is skipped without extracting its vertices, and the loop ends once every cell
    // is marked.
    const long totalCells =
        static_cast<long>(m_spatialGridCells) * m_spatialGridCells * m_spatialGridCells;
    long marked = 0;
    GxAVec<GxVec3f> shapePositions;
    GxAVec<GxVec3f> shapeColours;
    GxAVec<GxVec2f> shapeTex;
    for (int i = 0; i < static_cast<int>(triIterList.size()) && marked < totalCells; ++i) {
        const GxBox3f& box = shapeBBoxList[i];
        if (!box.isValid()) continue;
        int lo[3], hi[3];
        _clampedCell(lo, box.min());
        _clampedCell(hi, box.max());
        long candidates = 0;
        for (int x = lo[0]; x <= hi[0]; ++x)
            for (int y = lo[1]; y <= hi[1]; ++y)
                for (int z = lo[2]; z <= hi[2]; ++z) candidates += grid[x][y][z] == CellEmpty;
        if (candidates == 0) continue;

        shapePositions.clear();
        shapeColours.clear();
        shapeTex.clear();
        if (!_extractVertices(shapePositions, &shapeColours, &shapeTex,
                              triIterList[static_cast<std::size_t>(i)].get(), shapeXformList[i],
                              nullptr))
            return GxErrorState::passOn();
        // Colours: the shape's own per vertex, else its material colour when opaque;
        // a translucent (or missing) material turns colouring off for the whole run.
        const GxVec4f& material = materialColorList[i];
        const bool ownColours = shapeColours.length() == shapePositions.length();
        if (m_vertexColoring && !ownColours && material[3] != 1.0f) m_vertexColoring = 0;
        // Texture coordinates are kept only while every shape supplies one per vertex; this
        // changes the engine's setting.
        if (m_preserveTextures && shapeTex.length() != shapePositions.length())
            m_preserveTextures = 0;
        const GxVec3f materialColour(material[0], material[1], material[2]);

        for (int j = 0; j < shapePositions.length(); ++j) {
            int c[3];
            if (!_computeCellID(c, shapePositions[j]))
                return GxErrorState::fail(kClass, "computeCellID", "vertex inside the shape boxes",
                                          5);
            unsigned char& code = grid[c[0]][c[1]][c[2]];
            if (code != CellEmpty) continue;
            code = CellTaken;
            // Colours and texture coordinates are appended with every position, using the material
            // colour or a zero texture as a placeholder, so the three lists stay parallel.
            if (!positions.append(shapePositions[j]) ||
                !colours.append(ownColours ? shapeColours[j] : materialColour) ||
                !texCoords.append(j < shapeTex.length() ? shapeTex[j] : GxVec2f()))
                return GxErrorState::passOn();
            ++marked;
            // The shape stops once every empty cell in its box has been filled.
            if (--candidates == 0) break;
        }
    }
    return 1;
}

unsigned GxConvexHullEngine::_createVertexList(GxAVec<GxVec3f>& positions, GxAVec<GxVec3f>& colours,
                                               GxAVec<GxVec2f>& texCoords, unsigned char*** grid,
                                               GxConvexHullSimplex* root,
                                               const TriIterList& triIterList,
                                               const GxAVec<GxVec4f>& materialColorList,
                                               const GxVec<GxMatrix4f>& shapeXformList,
                                               const GxVec<GxBox3f>& shapeBBoxList) {
    // Stage 2 classifies the cells against the initial hull first. A shape whose box lies wholly
    // in inside cells, or whose box corners are all inside the hull, is skipped. Every other shape
    // contributes its vertices, minus those in inside cells, and the counters record how many
    // shapes pass each test.
    if (!classifyCellWrtConvexHull(grid, root)) return GxErrorState::passOn();
    for (int i = 0; i < static_cast<int>(triIterList.size()); ++i) {
        ++m_shapesConsidered;
        const GxBox3f& box = shapeBBoxList[i];
        if (_boxCellsAllCode(grid, box, CellInside)) continue;
        ++m_shapesRemainingCell;
        unsigned inside = 0;
        if (!_bBoxInsideConvexHull(inside, box, root)) return GxErrorState::passOn();
        if (inside) continue;
        ++m_shapesRemainingHull;
        if (!_extractVertices(positions, m_vertexColoring ? &colours : nullptr,
                              m_preserveTextures ? &texCoords : nullptr,
                              triIterList[static_cast<std::size_t>(i)].get(), shapeXformList[i],
                              grid))
            return GxErrorState::passOn();
        // Vertices from an iterator without colours get the material colour when it is opaque. A
        // translucent material turns colouring off instead.
        if (m_vertexColoring && colours.length() < positions.length()) {
            const GxVec4f& material = materialColorList[i];
            if (material[3] == 1.0f) {
                const GxVec3f c(material[0], material[1], material[2]);
                while (colours.length() < positions.length())
                    if (!colours.append(c)) return GxErrorState::passOn();
            } else {
                m_vertexColoring = 0;
            }
        }
        if (m_preserveTextures && texCoords.length() != positions.length()) m_preserveTextures = 0;
    }
    return 1;
}

unsigned GxConvexHullEngine::_collocateRemainingVertices(GxAVec<GxVec3f>& positions,
                                                         GxAVec<GxVec3f>& colours,
                                                         GxAVec<GxVec2f>& texCoords,
                                                         int& numDistinct) {
    // Example: indices 0, 1, 0, 2 write slot 0 from vertex 0, slot 1 from vertex 1, slot 0 again
    // from vertex 2 and slot 2 from vertex 3. The lists are then cut to three entries.
    GxVec<int> newIndex;
    if (!GxOctTreeData::collocate(positions.length(), positions.data(), m_collocateEps,
                                  m_collocateMaxPts, newIndex, numDistinct))
        return GxErrorState::passOn();
    // Every vertex is written to its cluster's slot; the last one written wins. The
    // slots never run ahead of the reading position (clusters are numbered by first
    // occurrence), so the lists are compacted in place.
    const bool withColours = colours.length() == positions.length();
    const bool withTex = texCoords.length() == positions.length();
    for (int i = 0; i < positions.length(); ++i) {
        const int k = newIndex[i];
        positions[k] = positions[i];
        if (withColours) colours[k] = colours[i];
        if (withTex) texCoords[k] = texCoords[i];
    }
    positions.setLength(numDistinct);
    if (withColours) colours.setLength(numDistinct);
    if (withTex) texCoords.setLength(numDistinct);
    return 1;
}

// ---------------------------------------------------------------------------------------
// convexHull

unsigned GxConvexHullEngine::convexHull(GxConvexHullSimplex*& root, const TriIterList& triIterList,
                                        const GxAVec<GxVec4f>& materialColorList,
                                        const GxVec<GxMatrix4f>& shapeXformList,
                                        const GxVec<GxBox3f>& shapeBBoxList) {
    root = nullptr;
    // If the working state cannot be prepared, any storage already made is released.
    if (!initialize()) {
        freeStorage();
        return GxErrorState::passOn();
    }
    GridHolder grid{*this};
    if (!newGrid(grid.grid)) return GxErrorState::passOn();
    const int shapes = static_cast<int>(triIterList.size());
    // An empty shape list succeeds with a null root, and the holder frees the grid.
    if (shapes == 0) return 1;
    if (shapes != materialColorList.length())
        return GxErrorState::fail(kClass, "convexHull",
                                  "triIterList.length() == materialColorList.length()", 5);
    if (shapes != shapeXformList.length())
        return GxErrorState::fail(kClass, "convexHull",
                                  "triIterList.length() == shapeXformList.length()", 5);
    if (shapes != shapeBBoxList.length())
        return GxErrorState::fail(kClass, "convexHull",
                                  "triIterList.length() == shapeBBoxList.length()", 5);

    GxBox3f gridBox;
    for (const GxBox3f& b : shapeBBoxList)
        if (b.isValid()) gridBox.extendBy(b);
    // When no shape has a valid box there is nothing to hull, so the call succeeds with a null
    // root.
    if (!gridBox.isValid()) return 1;  // no shape has geometry
    if (!gridBox.min().isFinite() || !gridBox.max().isFinite())
        return GxErrorState::fail(kClass, "convexHull", "finite shape boxes", 1);
    _setGridGeometry(gridBox);

    // Stage 1: one vertex per grid cell, and their hull.
    GxAVec<GxVec3f> positions;
    GxAVec<GxVec3f> colours;
    GxAVec<GxVec2f> texCoords;
    if (!_populateGrid(grid.grid, positions, colours, texCoords, triIterList, materialColorList,
                       shapeXformList, shapeBBoxList))
        return GxErrorState::passOn();
    GxConvexHullSimplex* hull = nullptr;
    // Frees whatever triangulation the engine holds, including a partial one, and passes the
    // recorded error on.
    auto dropHull = [&]() {
        freeTriangulation(m_root);
        return GxErrorState::passOn();
    };
    if (!initialConvexHull(hull, positions, colours, texCoords)) return dropHull();

    // Stage 2: what may reach outside the initial hull.
    m_shapesConsidered = m_shapesRemainingCell = m_shapesRemainingHull = m_verticesEliminatedCell =
        0;
    positions.clear();
    colours.clear();
    texCoords.clear();
    if (!_createVertexList(positions, colours, texCoords, grid.grid, hull, triIterList,
                           materialColorList, shapeXformList, shapeBBoxList))
        return dropHull();
    m_verticesPreCollocate = positions.length();
    m_verticesPostCollocate = 0;

    // Stage 3: the distinct survivors join the hull.
    if (!positions.isEmpty()) {
        int distinct = 0;
        if (!_collocateRemainingVertices(positions, colours, texCoords, distinct))
            return dropHull();
        m_verticesPostCollocate = distinct;
        GxConvexHullVertexSet set;
        const GxVec3f noColour;
        const GxVec2f noTexture;
        for (int ii = 0; ii < distinct; ++ii) {
            // The index check keeps a colour or texture list shorter than the positions from being
            // read past its end.
            const GxVec3f& color =
                m_vertexColoring && ii < colours.length() ? colours[ii] : noColour;
            const GxVec2f& texture =
                m_preserveTextures && ii < texCoords.length() ? texCoords[ii] : noTexture;
            GxConvexHullVertex* vertex = nullptr;
            if (!_makeVertex(vertex, positions[ii], color, texture, "convexHull",
                             "Allocation failed: vertex = new GxConvexHullVertex( "
                             "uniqueVertices[ii], color, texture )"))
                return dropHull();
            if (!set.append(vertex)) {
                // The set did not take the vertex, so the reference made here is released.
                vertex->unref();
                return dropHull();
            }
        }
        if (!addRemainingVertices(hull, set)) return dropHull();
    }
    root = hull;
    return 1;
}
