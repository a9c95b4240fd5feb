#pragma once
// GxRTMShape: a relief-textured box: an image-based stand-in for a whole model, built from
// orthographic views of the model taken from the faces of its bounding box (one view per
// face; see the relief simplifier). For each view it holds the colour image, the depth of
// every pixel as a world coordinate along the view's axis, and which pixels the model
// covers; from them it builds
//  - a support mesh: per view a height field over the view's image, one vertex every
//    `meshRes` pixels, lifted to the depth seen there, with every cell left out that the
//    model does not cover or across which the depth jumps by more than `depthThres`
//    pixels (a silhouette or a step, which another view sees better); along each row of
//    cells, vertices where the surface goes on flat are left out, so flat parts cost a
//    strip of two triangles per row of cells;
//  - one texture per view (the smallest power of two holding the image, the image in its
//    lower-left corner, uncovered pixels filled from their row's nearest covered pixel so
//    that filtering does not bleed the background into the edges).
// The shape is a group of one textured GxTriStripSet per view, so it draws through the
// toolkit's renderer and writes through any model writer as it is; exportShape() hands
// out the same faces under a plain GxGroup for hosts that keep it as a level of detail.
//
// Building: setTextureSize, setPosLowerLeft, setBoxLen, setMapSize, then iniImageData
// (allocates the per-view images); the relief parameters; setDepthRangeArray,
// setImagingFrame, setScale; createSupportMesh (flat box faces until depths arrive) and
// createInitialTexture (plain grey until images arrive); then per view setReliefImage,
// setDepthValue and setPixelStatus, each of which updates that view's face at once.
//
// A view's frame is three vectors: the lower-left corner of its image in world space and
// the unit directions of the image's rows (right) and columns (up); pixel (i, j) covers
// corner + (i .. i+1) * scale * right + (j .. j+1) * scale * up. Images are RGBA8 and all
// per-pixel arrays run row by row from the bottom, map width x map height of the view.
//
// isImageWarp is kept for hosts; the support mesh carries the relief, so the textures are
// not warped.
//
// @sa GxReliefSimplifier, GxTexture, GxRenderList
#include <cstdint>
#include <vector>

#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxGroup.h"
#include "toolkit/GxTexture.h"
#include "toolkit/GxTriStripSet.h"
#include "toolkit/GxVec.h"
#include "toolkit/GxVec2.h"
#include "toolkit/GxVec3.h"

class GxRTMShape : public GxTypeDef<GxRTMShape, GxGroup> {
public:
    static constexpr const char* kTypeName = "GxRTMShape";
    static constexpr const char* kTypeGUID = "{6D1B3A40-5C2E-4F7A-9E11-0B7C2D4E8A50}";
    static constexpr bool kHasFactory = true;

    // One view's frame: lower-left corner of the image, row and column directions.
    struct Frame {
        GxVec3f corner, right, up;
    };

    GxRTMShape() = default;
    GxRTMShape(const GxRTMShape& o);

    // Fails (code 1) below 1.
    unsigned setTextureSize(int size);
    int textureSize() const { return m_textureSize; }
    unsigned setPosLowerLeft(const GxVec3f& p);
    const GxVec3f& posLowerLeft() const { return m_posLowerLeft; }
    unsigned setBoxLen(const GxVec3f& lengths);
    const GxVec3f& boxLen() const { return m_boxLen; }
    // One image extent in pixels per view; fails (code 1) for an extent below 0 or above
    // the texture size.
    unsigned setMapSize(const GxVec<GxVec2<int>>& sizes);
    int numViews() const { return m_views.length(); }
    const GxVec2<int>& mapSize(int view) const { return m_views[view].size; }
    // Allocates the images, depths and coverage of every view (cleared).
    unsigned iniImageData();

    unsigned setMeshRes(float pixels) {
        m_meshRes = pixels;
        return 1;
    }
    float meshRes() const { return m_meshRes; }
    unsigned setDepthThres(float pixels) {
        m_depthThres = pixels;
        return 1;
    }
    float depthThres() const { return m_depthThres; }
    unsigned setIsImageWarp(unsigned warp) {
        m_isImageWarp = warp;
        return 1;
    }
    unsigned isImageWarp() const { return m_isImageWarp; }

    // Per view (after iniImageData): the smallest and largest depth (world coordinate
    // along the view's axis) the view can see; depths are clamped to it.
    unsigned setDepthRangeArray(const GxVec<GxVec2f>& ranges);
    // Per view, as three vectors each (corner, right, up).
    unsigned setImagingFrame(const GxVec<GxVec3f>& frames);
    // World units per pixel; fails (code 1) unless positive.
    unsigned setScale(float scale);
    float scale() const { return m_scale; }

    // Makes one face per view (a flat quad at the frame's plane until the view's depths
    // arrive). Needs the frames and the scale (code 5 otherwise).
    unsigned createSupportMesh();
    // Makes one texture per view, grey until the view's image arrives.
    unsigned createInitialTexture();

    // Per-view data: map width x map height values, rows from the bottom. The colours
    // are RGBA (the alpha byte is not used for drawing); depths are world coordinates
    // along the view's axis. Fails (code 1) for a view out of range or a null array.
    unsigned setReliefImage(int view, const std::uint8_t* rgba);
    unsigned setDepthValue(int view, const float* depth);
    unsigned setPixelStatus(int view, const bool* covered);

    // The faces as a plain group of textured triangle-strip shapes (one reference for the
    // caller); they are shared with this shape.
    unsigned exportShape(GxNode*& out) const;

    // The view's face and texture (null before createSupportMesh / createInitialTexture).
    GxTriStripSet* face(int view) const;
    GxTexture* texture(int view) const { return m_views[view].texture.get(); }

private:
    struct View {
        GxVec2<int> size{0, 0};
        GxVec2f range{0.0f, 0.0f};
        Frame frame;
        std::vector<std::uint8_t> image;
        std::vector<float> depth;
        std::vector<bool> covered;
        bool hasDepth = false, hasCoverage = false;
        GxAutoPtr<GxTexture> texture;
        int child = -1;  // index among the children
    };
    unsigned _checkView(int view, const void* data, const char* method) const;
    // Which world axis a view looks along (the frame's normal).
    static int _axisOf(const Frame& f);
    unsigned _buildFace(int view);
    void _buildTexture(int view);
    // The depth at a corner between pixels, from a covered pixel next to it; false when
    // none of the four is covered.
    bool _cornerDepth(const View& v, int i, int j, float& depth) const;

    int m_textureSize = 0;
    GxVec3f m_posLowerLeft;
    GxVec3f m_boxLen;
    GxVec<View> m_views;
    float m_meshRes = 4.0f;
    float m_depthThres = 10.0f;
    unsigned m_isImageWarp = 0;
    float m_scale = 0.0f;
    bool m_meshMade = false;
};
