#pragma once
// GxVisibilitySimplifier: removes geometry that cannot be seen from a set of viewpoints.
//
// apply copies the input, paints every unit of the copy (a whole shape, a primitive, or a
// triangle, by the cull mode) in a flat colour that encodes its number, draws the copy with
// lighting off from each culling camera into the render context's viewport, reads the
// pixels back and counts how many show each colour. Units seen on no more pixels than the
// threshold, over all cameras together, are removed from the copy, which is the result.
// Lines and points are coded per primitive in the triangle mode.
//
// Colour codes start at g_atomColorOffset (10): a code k is drawn as the colour
// (k & 255, (k >> 8) & 255, (k >> 16) & 255) / 255, and a pixel (r, g, b) reads back as
// r + 256 g + 65536 b; smaller values (the black background) never count.
//
// Cameras: addCullingCamera adds any camera; addDefaultCullingCameras(sphere, level) adds
// perspective cameras (28 degree field) around a bounding sphere, one per vertex of an
// icosahedron subdivided `level` times, all looking at the centre. The caller supplies the
// render context; its lighting, background ramp and background colour are saved during
// apply and restored before it returns. A progress callback may stop the run between
// cameras: the copy is then returned unculled.
//
// The culled shapes keep their source's attributes and data (normals, colours and
// texture coordinates per the source's bindings); in the triangle mode a strip keeps each
// run of surviving consecutive triangles as one strip. A shape with nothing left is
// removed from its parents. Level-of-detail nodes are coded and culled in the level that
// is drawn (setLod; -1 the finest); other levels are copied unchanged.
//
// @warning The render context must be current on the calling thread during apply. Shapes
// shared by several parents are coded once: a unit seen in any of its places is kept in all.
// The traversal mask is stored for hosts and not otherwise used by the toolkit's renderer.
// @sa GxRenderContext, GxBasicView, GxPerspectivePinholeCamera
#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxBasicView.h"
#include "toolkit/GxPerspectivePinholeCamera.h"
#include "toolkit/GxRenderContext.h"
#include "toolkit/GxSimplifier.h"
#include "toolkit/GxSphere3f.h"
#include "toolkit/GxVertexShape.h"

// The first colour code handed out.
extern int g_atomColorOffset;

class GxVisibilitySimplifier : public GxTypeDef<GxVisibilitySimplifier, GxSimplifier> {
public:
    static constexpr const char* kTypeName = "GxVisibilitySimplifier";
    static constexpr const char* kTypeGUID = "{C3A07521-72D8-11D4-838B-00A0D2182F9D}";
    static constexpr bool kHasFactory = true;

    enum CullMode { CullShapes = 0, CullPrimitives = 1, CullTriangles = 2 };
    // Called after each camera with the fraction done; returning 0 or clearing keepGoing
    // stops the run.
    using ProgressCB = unsigned (*)(float progress, void* data, unsigned& keepGoing);

    GxVisibilitySimplifier() = default;
    GxVisibilitySimplifier(const GxVisibilitySimplifier& o);
    ~GxVisibilitySimplifier() override;

    unsigned apply(const GxNode& in, GxNode*& out) override;

    unsigned setRenderContext(GxRenderContext* context);
    GxRenderContext* renderContext() const { return m_context.get(); }
    unsigned setSeedCamera(GxViewingPlatform* camera);
    GxViewingPlatform* seedCamera() const { return m_seedCamera.get(); }
    unsigned addCullingCamera(GxViewingPlatform* camera);
    unsigned removeAllCullingCameras();
    int numCullingCameras() const { return m_cameras.length(); }
    GxViewingPlatform* cullingCamera(int i) const { return m_cameras[i].get(); }
    // Needs the render context (for the aspect of its viewport).
    unsigned addDefaultCullingCameras(const GxSphere3f& sphere, int level);

    unsigned setThreshold(int nHits);
    int threshold() const { return m_threshold; }
    unsigned setCullMode(CullMode mode) {
        m_cullMode = mode;
        return 1;
    }
    CullMode cullMode() const { return m_cullMode; }
    unsigned setKeepPLS(unsigned keep) {
        m_keepPLS = keep;
        return 1;
    }
    unsigned keepPLS() const { return m_keepPLS; }
    unsigned setTravMask(unsigned mask) {
        m_travMask = mask;
        return 1;
    }
    unsigned traveMask() const { return m_travMask; }
    unsigned setLod(int lod) {
        m_lod = lod;
        return 1;
    }
    int lod() const { return m_lod; }
    unsigned setGxZadSimpProgressCB(ProgressCB cb, void* data) {
        m_progressCB = cb;
        m_progressData = data;
        return 1;
    }

protected:
    // One coded shape: the copy's shape it stands for, its first code and number of codes.
    struct CodedShape {
        GxAutoPtr<GxVertexShape> source;
        GxAutoPtr<GxVertexShape> coded;
        int firstCode;
        int numCodes;
    };
    unsigned _colorize(GxNode* node, int& nextCode);
    void _histogramColors(const std::uint8_t* pixels, long byteCount, GxVec<int>& hits) const;
    unsigned _simplify(const GxVec<int>& hits, GxNode* copy);

private:
    unsigned _copyInput(const GxNode& in, GxAutoPtr<GxGroup>& holder);
    unsigned _colorizeShape(GxVertexShape& source, int& nextCode);
    unsigned _render(GxNode* scene, GxVec<int>& hits, bool& stopped);
    unsigned _rebuild(const CodedShape& shape, const GxVec<int>& hits);
    void _unlink();
    static void _removeFromParents(GxNode* node);
    unsigned _stamp(GxNode& result) const;

    ProgressCB m_progressCB = nullptr;
    void* m_progressData = nullptr;
    unsigned m_travMask = 0;
    int m_lod = -1;
    GxAutoPtr<GxRenderContext> m_context;
    GxAutoPtr<GxViewingPlatform> m_seedCamera;
    GxVec<GxAutoPtr<GxViewingPlatform>> m_cameras;
    int m_threshold = 0;
    CullMode m_cullMode = CullTriangles;
    unsigned m_keepPLS = 1;

    // Working state of one apply.
    GxVec<CodedShape> m_coded;
    GxVec<GxVec3f> m_scratchVerts, m_scratchNormals, m_scratchColors;
    GxVec<GxVec2f> m_scratchTex;
};
