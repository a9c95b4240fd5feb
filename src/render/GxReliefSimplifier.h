#pragma once
// GxReliefSimplifier: replaces a whole model by a relief-textured box (GxRTMShape): an
// image-based stand-in, good as the coarsest level of detail.
//
// The model is drawn into the caller's render context by orthographic imaging cameras;
// for each view the colour image, the depth buffer and a coverage mask of the view's map
// area are read back and handed to the relief shape, which builds a height-field support
// mesh and textures from them.
//
// Default views (addDefaultImagingCameras): one camera per face of the model's bounding
// box, in the order -z, +z, +x, -x, -y, +y, each looking at the box centre along the
// face's axis. The viewport (width x height) gives n = min(width, height); the scale (world
// units per pixel) is the largest box extent / n, so the largest extent spans n pixels;
// the texture size is the smallest power of two not below n; each view's map size is its
// face's two extents divided by the scale (truncated), and its frame is the face's image
// corner in world space with the image's row and column directions. Calling it twice
// appends a second set (twelve views): clear with removeAllImagingCameras first.
//
// apply: for each view the camera's image is centred in the viewport, so the map area is
// read at offset (viewport size - map size) / 2. A pixel is covered unless its depth is 0
// or 1 (nothing drawn); depth d in [0, 1] becomes the world coordinate along the view's
// axis through the camera's clipping range; the alpha byte of the colour image carries
// the depth normalised over the view (0 at the smallest value, 255 at the largest).
//
// The render context's state (lighting, background) is used as the caller left it: lit
// views give shaded textures.
//
// @warning The render context must be current on the calling thread during apply.
// Coverage comes from the depth buffer: geometry drawn exactly at the far clipping plane
// counts as background.
// @sa GxRTMShape, GxVisibilitySimplifier, GxOrthographicPinholeCamera
#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxOrthographicPinholeCamera.h"
#include "toolkit/GxRTMShape.h"
#include "toolkit/GxRenderContext.h"
#include "toolkit/GxSimplifier.h"
#include "toolkit/GxVec.h"
#include "toolkit/GxVec2.h"

class GxReliefSimplifier : public GxTypeDef<GxReliefSimplifier, GxSimplifier> {
public:
    static constexpr const char* kTypeName = "GxReliefSimplifier";
    static constexpr const char* kTypeGUID = "{18577CD0-AFEF-11D2-9E4A-00E0291BF266}";
    static constexpr bool kHasFactory = true;

    GxReliefSimplifier() = default;
    GxReliefSimplifier(const GxReliefSimplifier& o);

    // `out` receives the relief shape (one reference for the caller).
    unsigned apply(const GxNode& in, GxNode*& out) override;

    // Null fails (code 5).
    unsigned setRenderContext(GxRenderContext* context);
    GxRenderContext* renderContext() const { return m_context.get(); }
    // Null fails (code 5).
    unsigned addImagingCamera(GxViewingPlatform* camera);
    unsigned removeAllImagingCameras();
    int numImagingCameras() const { return m_cameras.length(); }
    GxViewingPlatform* imagingCamera(int i) const { return m_cameras[i].get(); }
    // Appends the six views of the model's box (see above); fails (code 5) for a null
    // model or context, or a context without a viewport.
    unsigned addDefaultImagingCameras(const GxNode* model, const GxRenderContext* context);

    // World units per pixel; must be positive (code 5, the old scale kept).
    unsigned setScale(float scale);
    float scale() const { return m_scale; }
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

    int viewportWidth() const { return m_width; }
    int viewportHeight() const { return m_height; }
    int textureSize() const { return m_textureSize; }
    const GxVec<GxVec2<int>>& mapSizes() const { return m_mapSizes; }
    // Three vectors per view: image corner, row direction, column direction.
    const GxAVec<GxVec3f>& imagingFrames() const { return m_frames; }

    // Whether a depth-buffer value shows geometry (not 0, not 1).
    static bool isCovered(float depth) { return depth != 0.0f && depth != 1.0f; }
    // The smallest power of two not below n (1 for n <= 1).
    static int textureSizeFor(int n);

private:
    unsigned _createRTMObject(const GxBox3f& box, GxRTMShape& shape) const;
    // Draws view i and hands its image, depths and coverage to the shape.
    unsigned _captureView(int i, class GxBasicView& view, GxRTMShape& shape, std::uint8_t* image,
                          float* depth, bool* covered);
    unsigned _stamp(GxNode& result) const;

    GxAutoPtr<GxRenderContext> m_context;
    GxVec<GxAutoPtr<GxViewingPlatform>> m_cameras;
    float m_scale = 0.0f;
    int m_width = 0, m_height = 0;
    int m_textureSize = 0;
    GxVec<GxVec2<int>> m_mapSizes;
    GxAVec<GxVec3f> m_frames;
    float m_meshRes = 4.0f;
    float m_depthThres = 10.0f;
    unsigned m_isImageWarp = 0;
};
