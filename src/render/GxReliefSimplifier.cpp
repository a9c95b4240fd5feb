/*
 * Turns a model into a relief-textured box by drawing it from orthographic cameras and reading
 * back colour and depth. addDefaultImagingCameras derives one camera per bounding-box face from
 * the viewport and the box, appending for each face three frame vectors, a map size and the
 * camera, in that order. apply checks that these three lists stay in step and builds the relief
 * shape from the input's box and the settings. It then calls _captureView for each camera with
 * read-back buffers sized to the whole viewport. _stamp records the settings as properties on the
 * result.
 */
#include "render/GxReliefSimplifier.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>

#include "toolkit/GxAlloc.h"
#include "toolkit/GxBasicView.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxStringPropAtom.h"

namespace {
constexpr const char* kClass = "GxReliefSimplifier";
constexpr int kFacesPerBox = 6;

// The world axis (0 x, 1 y, 2 z) along which view i looks: -z, +z, +x, -x, -y, +y.
int viewAxis(int i) {
    // Indexed modulo six, so the views of a second default set repeat the same axes: view index 6
    // reuses the z axis of view 0.
    static const int axes[kFacesPerBox] = {2, 2, 0, 0, 1, 1};
    return axes[i % kFacesPerBox];
}

// normalize(to - from), or `fallback` when the two coincide (a flat box).
GxVec3f directionOr(const GxVec3f& from, const GxVec3f& to, const GxVec3f& fallback) {
    const GxVec3f d = to - from;
    const float len = d.length();
    // A zero-length difference would divide by zero, so the fixed axis from the face table is used
    // instead.
    return len > 0.0f ? d / len : fallback;
}

// One row per default view, in view order; the corner fields index the eight box corners c[] and
// mapU and mapV index the three extents.
struct FaceSetup {
    int centerA, centerB;  // corners whose mean is the face centre
    // The corner stored as the first of the view's three frame vectors.
    int frameCorner;
    int upFrom, upTo;  // up = normalize(c[upTo] - c[upFrom])
    int mapU, mapV;  // extents (0 x, 1 y, 2 z) giving the map size
    GxVec3f outward;  // the face's outward axis, for flat boxes
    GxVec3f upAxis;  // the up vector's axis, for flat boxes
};
// Row order must match viewAxis's -z, +z, +x, -x, -y, +y, because apply and _captureView find a
// view's axis from its index alone.
const FaceSetup kFaces[kFacesPerBox] = {
    {3, 0, 2, 3, 1, 0, 1, {0, 0, -1}, {0, -1, 0}}, {7, 4, 4, 5, 7, 0, 1, {0, 0, 1}, {0, 1, 0}},
    {3, 5, 7, 7, 3, 1, 2, {1, 0, 0}, {0, 0, -1}},  {2, 4, 2, 2, 6, 1, 2, {-1, 0, 0}, {0, 0, 1}},
    {1, 4, 4, 0, 1, 2, 0, {0, -1, 0}, {1, 0, 0}},  {3, 6, 7, 3, 2, 2, 0, {0, 1, 0}, {-1, 0, 0}},
};

// Owns apply's three read-back buffers so that every early return frees them.
struct SavedBuffers {
    std::unique_ptr<std::uint8_t[]> image;
    std::unique_ptr<float[]> depth;
    std::unique_ptr<bool[]> covered;
};
}  // namespace

// Copies every setting and the per-view lists, so the copy has the same views, map sizes and
// frames as the original.
GxReliefSimplifier::GxReliefSimplifier(const GxReliefSimplifier& o)
    : GxTypeDef(o),
      m_context(o.m_context),
      m_cameras(o.m_cameras),
      m_scale(o.m_scale),
      m_width(o.m_width),
      m_height(o.m_height),
      m_textureSize(o.m_textureSize),
      m_mapSizes(o.m_mapSizes),
      m_frames(o.m_frames),
      m_meshRes(o.m_meshRes),
      m_depthThres(o.m_depthThres),
      m_isImageWarp(o.m_isImageWarp) {}

// Doubles from 1 until it reaches n, and stops at 2^30 so the int cannot overflow: n = 600 gives
// 1024, n = 512 gives 512, and any n above 2^30 gives 2^30.
int GxReliefSimplifier::textureSizeFor(int n) {
    int size = 1;
    while (size < n && size < (1 << 30)) size *= 2;
    return size;
}

unsigned GxReliefSimplifier::setRenderContext(GxRenderContext* context) {
    if (!context) return GxErrorState::fail(kClass, "setRenderContext", "pCntxt != NULL", 5);
    m_context.reset(context);
    return 1;
}

unsigned GxReliefSimplifier::addImagingCamera(GxViewingPlatform* camera) {
    if (!camera) return GxErrorState::fail(kClass, "addImagingCamera", "pImagingCamera != NULL", 5);
    // Only the camera is appended; apply also needs one map size and three frame vectors per
    // camera, which addDefaultImagingCameras appends just before calling this.
    return m_cameras.append(GxAutoPtr<GxViewingPlatform>(camera)) ? 1 : GxErrorState::passOn();
}

unsigned GxReliefSimplifier::removeAllImagingCameras() {
    m_cameras.clear();
    m_mapSizes.clear();
    m_frames.clear();
    return 1;
}

unsigned GxReliefSimplifier::setScale(float scale) {
    // The negated comparison also rejects NaN, which fails every comparison; infinity is rejected
    // separately.
    if (!(scale > 0.0f) || !std::isfinite(scale))
        return GxErrorState::fail(kClass, "setScale", "scale > 0", 5);
    m_scale = scale;
    return 1;
}

unsigned GxReliefSimplifier::addDefaultImagingCameras(const GxNode* model,
                                                      const GxRenderContext* context) {
    const char* method = "addDefaultImagingCameras";
    if (!model) return GxErrorState::fail(kClass, method, "\nNo part is loaded\n", 5);
    int x = 0, y = 0, width = 0, height = 0;
    if (!context || !context->getViewport(x, y, width, height))
        return GxErrorState::fail(kClass, method,
                                  "pCntxt != NULL && pCntxt->getViewport(x, y, width, height)", 5);
    const GxBox3f box = model->bBox(1);
    if (!box.isValid()) return GxErrorState::fail(kClass, method, "model->bBox(1).isValid()", 5);

    // Example: an 800 x 600 viewport and extents 3, 2, 1 give n = 600, a scale of 3 / 600 = 0.005,
    // a texture size of 1024, and a 600 x 400 map for a face spanning extents 0 and 1.
    const int n = std::min(width, height);
    GxVec3f c[8];
    for (int i = 0; i < 8; ++i) c[i] = box.corner(i);
    const float extent[3] = {(c[7] - c[6]).length(), (c[7] - c[5]).length(),
                             (c[7] - c[3]).length()};
    const float largest = std::max({extent[0], extent[1], extent[2]});
    // Going through setScale means a box whose largest extent is 0, or a viewport with n = 0,
    // fails there with code 5 before any view is appended.
    if (!setScale(largest / float(n))) return GxErrorState::passOn();
    m_width = width;
    m_height = height;
    m_textureSize = textureSizeFor(n);
    const GxVec3f center = box.center();
    const GxSphere3f sphere(box);

    for (const FaceSetup& f : kFaces) {
        const GxVec3f faceCenter = (c[f.centerA] + c[f.centerB]) * 0.5f;
        const GxVec3f up = directionOr(c[f.upFrom], c[f.upTo], f.upAxis);
        const GxVec3f d = directionOr(center, faceCenter, f.outward);
        // right is perpendicular to both the viewing direction -d and up; it is stored between the
        // frame corner and up.
        const GxVec3f right = (-d).cross(up);
        // Truncation toward zero: a flat box's zero extent gives a zero map size, which
        // _captureView treats as a face with nothing to see.
        const GxVec2<int> mapSize(int(extent[f.mapU] / m_scale), int(extent[f.mapV] / m_scale));

        GxAutoPtr<GxOrthographicPinholeCamera> camera(new GxOrthographicPinholeCamera());
        GxAutoPtr<GxViewpoint> viewpoint(
            new GxViewpoint(faceCenter + d * sphere.radius, center, up));
        if (!camera || !viewpoint)
            return GxErrorState::fail(
                kClass, method,
                "Allocation failed: pNewImagingCamera = new GxOrthographicPinholeCamera()", 20);
        // The window is fitted to the bounding sphere, then sized so that one pixel is
        // `scale` wide and the clipping range is the sphere's depth.
        if (!camera->setViewpoint(viewpoint.get()) ||
            !camera->setAspect(float(width) / float(height)) || !camera->fitToSphere(sphere) ||
            !camera->setHeight(m_scale * float(height)))
            return GxErrorState::passOn();
        // m is the eye's distance to the box centre along the view direction; the clipping range m
        // - r to m + r spans the bounding sphere's depth around that centre.
        const float m = (center - viewpoint->position()).dot(viewpoint->direction());
        // A point-like box has radius 0, so r is raised to a tiny fraction of m to keep the far
        // plane beyond the near plane.
        const float r = std::max(sphere.radius, 1e-6f * (1.0f + m));
        // The lower bound 1e-6 * m keeps the near distance positive when m - r would fall to zero
        // or below.
        if (!camera->setClipping(std::max(m - r, 1e-6f * m), m + r) || !camera->update())
            return GxErrorState::passOn();
        // A failure partway leaves the entries of the faces already handled appended.
        if (!m_frames.append(c[f.frameCorner]) || !m_frames.append(right) || !m_frames.append(up) ||
            !m_mapSizes.append(mapSize) || !addImagingCamera(camera.get()))
            return GxErrorState::passOn();
    }
    return 1;
}

unsigned GxReliefSimplifier::_createRTMObject(const GxBox3f& box, GxRTMShape& shape) const {
    // The && chain stops at the first failing setter; the sizes and the map sizes are set before
    // iniImageData, while apply sets the depth ranges, frames and scale afterwards.
    return shape.setTextureSize(m_textureSize) && shape.setPosLowerLeft(box.corner(0)) &&
                   shape.setBoxLen(box.size()) && shape.setMapSize(m_mapSizes) &&
                   shape.iniImageData() && shape.setMeshRes(m_meshRes) &&
                   shape.setDepthThres(m_depthThres) && shape.setIsImageWarp(m_isImageWarp)
               ? 1
               : GxErrorState::passOn();
}

unsigned GxReliefSimplifier::_captureView(int i, GxBasicView& view, GxRTMShape& shape,
                                          std::uint8_t* image, float* depth, bool* covered) {
    const GxVec2<int>& map = m_mapSizes[i];
    if (map[0] < 1 || map[1] < 1) return 1;  // a flat box's edge-on face: nothing to see
    int vx, vy, vw, vh;
    m_context->getViewport(vx, vy, vw, vh);
    // The camera image is centred in the viewport, so an 800 x 600 viewport and a 600 x 400 map
    // are read from an offset of (100, 100) past the viewport origin.
    const int ox = vx + std::max(0, (vw - map[0]) / 2), oy = vy + std::max(0, (vh - map[1]) / 2);
    const int mw = std::min(map[0], vw), mh = std::min(map[1], vh);
    // A map wider or taller than the viewport cannot be read whole, so it fails rather than
    // returning a clipped image.
    if (mw != map[0] || mh != map[1])
        return GxErrorState::fail(kClass, "apply", "map size <= viewport size", 5);

    GxViewingPlatform& camera = *m_cameras[i];
    view.setCamera(&camera);
    // The colour image and the depths are both read from the single frame drawn just before.
    if (!camera.update() || !view.redraw() || !m_context->readPixels(ox, oy, mw, mh, image) ||
        !m_context->readDepth(ox, oy, mw, mh, depth))
        return GxErrorState::passOn();

    // Depth to world coordinates along the view's axis, through the clipping range.
    const GxViewpoint& eye = *camera.viewpoint();
    const GxVec3f v = eye.direction();
    const int axis = viewAxis(i);
    const float nearD = camera.nearDistance(), farD = camera.farDistance();
    // The count is a long so it cannot overflow an int; because the buffers cover a whole
    // viewport, mw x mh always fits after the check above.
    const long count = long(mw) * mh;
    float smallest = 0.0f, largest = 0.0f;
    for (long p = 0; p < count; ++p) {
        covered[p] = isCovered(depth[p]);
        // Depth is mapped linearly across the clipping range: near 1, far 5 and depth 0.5 give 3
        // from the eye, and the world value is the eye's coordinate on the axis plus 3 times the
        // direction's component on it.
        const float z = nearD + depth[p] * (farD - nearD);
        depth[p] = z * v[axis] + eye.position()[axis];
        // Background pixels, with depth 0 or 1, count towards the minimum and maximum as well.
        if (p == 0 || depth[p] < smallest) smallest = depth[p];
        if (p == 0 || depth[p] > largest) largest = depth[p];
    }
    // Only the alpha byte of each four-byte pixel is overwritten; when every depth is equal the
    // range is zero and alpha becomes 0 instead of dividing by zero.
    for (long p = 0; p < count; ++p)
        image[4 * p + 3] =
            largest > smallest
                ? std::uint8_t(std::lround((depth[p] - smallest) * 255.0f / (largest - smallest)))
                : 0;
    // The shape gets view i's data; the same three buffers are filled again for the next view.
    return shape.setReliefImage(i, image) && shape.setDepthValue(i, depth) &&
                   shape.setPixelStatus(i, covered)
               ? 1
               : GxErrorState::passOn();
}

unsigned GxReliefSimplifier::apply(const GxNode& in, GxNode*& out) {
    out = nullptr;
    if (m_cameras.isEmpty())
        return GxErrorState::fail(kClass, "apply", "_vpImagingCameras.length()", 5);
    if (!m_context) return GxErrorState::fail(kClass, "apply", "_renderContext != NULL", 5);
    // Three frame vectors per camera: an image corner followed by two directions.
    if (m_mapSizes.length() != m_cameras.length() || m_frames.length() != 3 * m_cameras.length())
        return GxErrorState::fail(kClass, "apply", "one map size and frame per imaging camera", 5);
    // The context must be current before the shape and the buffers are set up and any view is
    // drawn.
    if (!m_context->makeCurrent()) return GxErrorState::passOn();

    // The box of the model passed here, not the box the default cameras came from, sets the
    // shape's corner, size and depth ranges.
    const GxBox3f box = in.bBox(1);
    GxAutoPtr<GxRTMShape> shape(new GxRTMShape());
    if (!shape)
        return GxErrorState::fail(kClass, "apply", "Allocation failed: pRTMShape = new GxRTMShape",
                                  20);
    if (!_createRTMObject(box, *shape)) return GxErrorState::passOn();

    GxAutoPtr<GxBasicView> view(new GxBasicView());
    if (!view)
        return GxErrorState::fail(kClass, "apply", "Allocation failed: view = new GxBasicView()",
                                  20);
    view->setRenderContext(m_context.get());
    view->setScene(const_cast<GxNode*>(&in));

    GxVec<GxVec2f> ranges;
    // Each view's depth range is the box's span along that view's axis, the same axis _captureView
    // writes world coordinates for.
    for (int i = 0; i < m_cameras.length(); ++i) {
        const int axis = viewAxis(i);
        if (!ranges.append(GxVec2f(box.min()[axis], box.max()[axis])))
            return GxErrorState::passOn();
    }
    if (!shape->setDepthRangeArray(ranges) || !shape->setImagingFrame(m_frames) ||
        !shape->setScale(m_scale) || !shape->createSupportMesh() || !shape->createInitialTexture())
        return GxErrorState::passOn();

    int vx, vy, width, height;
    if (!m_context->getViewport(vx, vy, width, height))
        return GxErrorState::fail(kClass, "apply", "_renderContext->getViewport(x, y, w, h)", 5);
    // The buffers cover the whole viewport, the largest map _captureView accepts, and every view
    // shares them.
    const std::size_t depthBufferSize = std::size_t(width) * std::size_t(height);
    const std::size_t imageBufferSize = depthBufferSize * 4;
    SavedBuffers buffers;
    buffers.image.reset(gxNewArray<std::uint8_t>(imageBufferSize));
    if (!buffers.image)
        return GxErrorState::fail(kClass, "apply",
                                  "Allocation failed: pImage = new GxUInt8[imageBufferSize]", 20);
    buffers.depth.reset(gxNewArray<float>(depthBufferSize));
    if (!buffers.depth)
        return GxErrorState::fail(kClass, "apply",
                                  "Allocation failed: pDepth = new GxFloat32[depthBufferSize]", 20);
    buffers.covered.reset(gxNewArray<bool>(depthBufferSize));
    if (!buffers.covered)
        return GxErrorState::fail(
            kClass, "apply", "Allocation failed: pPixelStatus = new GxBool[depthBufferSize]", 20);
    // Views are captured in camera order, so index i matches the map size, frame and axis with
    // that index.
    for (int i = 0; i < m_cameras.length(); ++i)
        if (!_captureView(i, *view, *shape, buffers.image.get(), buffers.depth.get(),
                          buffers.covered.get()))
            return GxErrorState::passOn();

    shape->setName("relief");
    if (!_stamp(*shape)) return GxErrorState::passOn();
    // The caller gets ownership only after every step succeeded; on any earlier return the holder
    // releases the shape.
    out = shape.release();
    return 1;
}

unsigned GxReliefSimplifier::_stamp(GxNode& result) const {
    auto* nameProp = new GxStringPropAtom(kClass);
    if (!nameProp)
        return GxErrorState::fail(
            kClass, "apply",
            "Allocation failed: nameProp = new GxStringPropKey( \"GxReliefSimplifier\" )", 20);
    if (!result.addProp(gxPropSimpName, nameProp)) return GxErrorState::passOn();
    // snprintf cuts the text to fit the 192-byte buffer.
    char params[192];
    std::snprintf(params, sizeof params,
                  "scale=%f texture size=%d meshRes=%f depthThres=%f isImageWarp=%u cameras=%d",
                  m_scale, m_textureSize, m_meshRes, m_depthThres, m_isImageWarp,
                  m_cameras.length());
    auto* paramsProp = new GxStringPropAtom(params);
    if (!paramsProp)
        return GxErrorState::fail(
            kClass, "apply", "Allocation failed: paramsProp = new GxStringPropKey( paramsString )",
            20);
    return result.addProp(gxPropSimpParams, paramsProp) ? 1 : GxErrorState::passOn();
}
