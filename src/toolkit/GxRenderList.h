#pragma once
// GxRenderList: a scene flattened for drawing: one entry per use of a shape, with the
// shape's world matrix and the colour of its material, and for each distinct shape its
// geometry laid out as the renderer submits it.
//
// build(root, lod) walks the graph from `root`: transforms compose along the path, the
// material is the nearest GxMaterial on the path (the shape's own attributes first, the
// last of a node's attributes first), and at a level-of-detail node the walk takes level
// `lod` (clamped to the last; -1: the finest). Triangle shapes are expanded to one vertex
// per corner (positions, normals, and RGBA8 colours when the shape binds colours; face
// normals when it has none, and texture coordinates when it binds them), polyline sets to
// line segments, point sets to points. A shape used several times keeps one copy of its
// geometry. The nearest GxTexture on the path (found like the material) goes with the
// entry; the renderer uses it for geometry with texture coordinates.
//
// Colours are converted to bytes once, here, by rounding c * 255, so that a colour code
// (k / 255) reads back from the image as exactly k.
//
// @warning The list copies the geometry: rebuild it after the graph changes.
// @sa GxRenderContext, GxBasicView
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxMatrix4.h"
#include "toolkit/GxShape.h"
#include "toolkit/GxTexture.h"
#include "toolkit/GxVec.h"
#include "toolkit/GxVec4.h"

class GxRenderList {
public:
    enum class Kind { Triangles, Lines, Points };

    struct Geometry {
        Kind kind = Kind::Triangles;
        GxVec<float> positions;  // xyz per vertex
        GxVec<float> normals;  // xyz per vertex (triangles only)
        GxVec<std::uint8_t> colors;  // RGBA per vertex, empty when the shape binds none
        GxVec<float> texCoords;  // st per vertex, empty when the shape binds none
        float size = 1.0f;  // line width or point size
        int numVertices() const { return positions.length() / 3; }
    };
    struct Entry {
        GxAutoPtr<GxShape> shape;
        GxMatrix4f world;
        std::uint8_t color[4];  // material diffuse (or the default grey) as bytes
        int geometry;  // index into geometries()
        GxAutoPtr<GxTexture> texture;  // null: untextured
    };

    // Replaces the contents with the drawables under `root`. Fails only when allocation
    // fails (the list is then empty).
    unsigned build(const GxNode& root, int lod = -1);
    void clear();

    int numEntries() const { return m_entries.length(); }
    const Entry& entry(int i) const { return m_entries[i]; }
    const Geometry& geometry(int i) const { return *m_geometries[i]; }
    int numTriangles() const;

    // Colour byte for a component in [0, 1] (clamped).
    static std::uint8_t toByte(float c);

private:
    // What the path gives a shape: its world matrix, colour and texture.
    struct Looks {
        GxMatrix4f world;
        GxVec4f color;
        GxTexture* texture = nullptr;
    };
    unsigned _walk(GxNode* node, const Looks& inherited, int lod);
    unsigned _addShape(GxShape& shape, const Looks& looks);
    // Whether attribute a of `node` applies on the current path (its qualifier, if any,
    // is an ancestor).
    bool _applies(const GxNode& node, int a) const;
    static unsigned _makeGeometry(const GxShape& shape, Geometry& g);

    GxVec<Entry> m_entries;
    std::vector<std::unique_ptr<Geometry>> m_geometries;
    std::unordered_map<const GxShape*, int> m_geometryOf;
    GxVec<const GxNode*> m_path;  // ancestors of the node being walked
};
