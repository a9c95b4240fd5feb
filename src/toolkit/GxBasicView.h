#pragma once
// GxBasicView: a scene seen through a camera into a render context. redraw() draws the
// scene; the first redraw after setScene (or invalidate) flattens the scene into the view's
// render list (GxRenderList), later ones reuse it, so changing only the camera between
// frames costs no traversal.
//
// @warning After editing the scene graph, call invalidate() before the next redraw.
// @sa GxRenderContext, GxViewingPlatform, GxRenderList
#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxNode.h"
#include "toolkit/GxRenderContext.h"
#include "toolkit/GxRenderList.h"
#include "toolkit/GxViewingPlatform.h"

class GxBasicView : public GxBase {
public:
    GxBasicView() = default;

    GxRenderContext* renderContext() const { return m_context.get(); }
    void setRenderContext(GxRenderContext* context) { m_context.reset(context); }
    GxViewingPlatform* camera() const { return m_camera.get(); }
    void setCamera(GxViewingPlatform* camera) { m_camera.reset(camera); }
    GxNode* scene() const { return m_scene.get(); }
    void setScene(GxNode* scene) {
        m_scene.reset(scene);
        invalidate();
    }
    // Level drawn at level-of-detail nodes (-1: the finest).
    int lod() const { return m_lod; }
    void setLod(int lod) {
        m_lod = lod;
        invalidate();
    }
    void invalidate() { m_listValid = false; }

    // Draws the scene. Fails (code 5) without a context, camera or scene; passes on the
    // renderer's failures.
    unsigned redraw();
    // The flattened scene of the last redraw (empty before the first).
    const GxRenderList& getChannelRenderList() const { return m_list; }

private:
    GxAutoPtr<GxRenderContext> m_context;
    GxAutoPtr<GxViewingPlatform> m_camera;
    GxAutoPtr<GxNode> m_scene;
    GxRenderList m_list;
    int m_lod = -1;
    bool m_listValid = false;
};
