/*
 * Draws a scene through a camera, rebuilding the flattened render list only when it is marked
 * invalid.
 */
#include "toolkit/GxBasicView.h"

#include "toolkit/GxErrorState.h"

unsigned GxBasicView::redraw() {
    if (!m_context)
        return GxErrorState::fail("GxBasicView", "redraw", "renderContext() != NULL", 5);
    if (!m_camera) return GxErrorState::fail("GxBasicView", "redraw", "camera() != NULL", 5);
    if (!m_scene) return GxErrorState::fail("GxBasicView", "redraw", "scene() != NULL", 5);
    // A failed build leaves the list invalid, so the next redraw tries again.
    if (!m_listValid) {
        if (!m_list.build(*m_scene, m_lod)) return GxErrorState::passOn();
        m_listValid = true;
    }
    return m_context->draw(m_list, *m_camera) ? 1 : GxErrorState::passOn();
}
