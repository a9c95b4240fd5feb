/*
 * Removes the parts of a model that the culling cameras never see, judging visibility by drawing
 * each part in a flat colour of its own. apply deep-copies the input under a holder group and can
 * detach polyline sets. _colorize then puts a coded copy in place of every drawn shape, recording
 * each pair in m_coded and linking the two through properties. _render draws the coded scene from
 * each culling camera, unlit on black, and counts the pixels of every code. _simplify drops or
 * rebuilds each shape from the units whose counts exceed the threshold, and _unlink removes the
 * links and empties m_coded at the end of apply and on every early return.
 */
#include "render/GxVisibilitySimplifier.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <unordered_set>

#include "toolkit/GxAlloc.h"
#include "toolkit/GxBasePtrPropAtom.h"
#include "toolkit/GxErrorState.h"
#include "toolkit/GxGroup.h"
#include "toolkit/GxInstance.h"
#include "toolkit/GxPointSet.h"
#include "toolkit/GxPolylineSet.h"
#include "toolkit/GxStringPropAtom.h"
#include "toolkit/GxTriStripSet.h"

// Codes start at this value, so black background pixels (id 0) and any id below it are never
// counted; _histogramColors and the survival checks subtract it to index hits.
int g_atomColorOffset = 10;

namespace {
constexpr const char* kClass = "GxVisibilitySimplifier";
// Property keys for the links: GX_CLONE on a source points to its coded copy, and GX_ORIG on a
// copy points back to its source.
constexpr const char* kCloneKey = "GX_CLONE";
constexpr const char* kOrigKey = "GX_ORIG";
// Codes are drawn as 24-bit colours.
constexpr int kCodeLimit = 1 << 24;

// Code bits 0-7 go to red, 8-15 to green and 16-23 to blue, so code 300 gives red 44/255, green
// 1/255 and blue 0; _histogramColors reverses this.
GxVec3f codeColor(int code) {
    return GxVec3f(float(code & 255) / 255.0f, float((code >> 8) & 255) / 255.0f,
                   float((code >> 16) & 255) / 255.0f);
}

enum class ShapeKind { Strips, Polylines, Points, Other };

// Checked in this order; any other kind of shape makes _colorize fail.
ShapeKind kindOf(const GxNode& node) {
    if (dynamic_cast<const GxTriStripSet*>(&node)) return ShapeKind::Strips;
    if (dynamic_cast<const GxPolylineSet*>(&node)) return ShapeKind::Polylines;
    if (dynamic_cast<const GxPointSet*>(&node)) return ShapeKind::Points;
    return ShapeKind::Other;
}

// A new, empty shape of the given kind; null when allocation fails.
GxVertexShape* newShape(ShapeKind kind, GxVertexShape::Binding n, GxVertexShape::Binding t,
                        GxVertexShape::Binding c) {
    switch (kind) {
        case ShapeKind::Strips:
            return new GxTriStripSet(n, t, c);
        case ShapeKind::Polylines:
            return new GxPolylineSet(n, t, c);
        case ShapeKind::Points:
            return new GxPointSet(n, t, c);
        // Other kinds are excluded by _colorize before any shape is built, so callers report null
        // as an allocation failure.
        default:
            return nullptr;
    }
}

const char* kindName(ShapeKind kind) {
    return kind == ShapeKind::Strips ? "pTSS" : kind == ShapeKind::Polylines ? "pPLS" : "pPS";
}

// Copies the line width or point size, which the copy constructor would have kept.
void copyDisplaySize(const GxVertexShape& from, GxVertexShape& to) {
    // The static_casts hold because `to` is always made by newShape with the same kind as `from`.
    if (auto* p = dynamic_cast<const GxPolylineSet*>(&from))
        static_cast<GxPolylineSet&>(to).setLineWidth(p->lineWidth());
    if (auto* p = dynamic_cast<const GxPointSet*>(&from))
        static_cast<GxPointSet&>(to).setPointSize(p->pointSize());
}

unsigned appendAttributes(const GxVertexShape& from, GxVertexShape& to, ShapeKind kind) {
    to.setName(from.name());
    copyDisplaySize(from, to);
    // Attributes are appended with their qualifiers, in the source's order.
    for (int j = 0; j < from.numAttributes(); ++j) {
        if (!to.appendAttribute(from.attribute(j), from.attributeQualifier(j))) {
            // The attribute is never null here: only the list's growth can fail.
            char text[48];
            std::snprintf(text, sizeof text, "%s->attribute(j)", kindName(kind));
            return GxErrorState::fail(kClass, "_colorize", text, 20);
        }
    }
    return 1;
}

GxStrideIter view3(const GxVec<GxVec3f>& v) {
    // An empty list has no element 0 to point at, so it gives an empty iterator.
    return v.isEmpty() ? GxStrideIter() : GxStrideIter(&v[0][0], v.length(), 3);
}
GxStrideIter view2(const GxVec<GxVec2f>& v) {
    return v.isEmpty() ? GxStrideIter() : GxStrideIter(&v[0][0], v.length(), 2);
}

// Directions of an icosahedron subdivided `level` times, near-duplicates merged.
unsigned icosahedronDirections(int level, GxVec<GxVec3f>& dirs) {
    // The twelve base vertices lie on the unit sphere, since X squared plus Z squared is 1.
    const float X = 0.525731f, Z = 0.850651f;
    const GxVec3f base[12] = {{-X, 0, Z}, {X, 0, Z},  {-X, 0, -Z}, {X, 0, -Z},
                              {0, Z, X},  {0, Z, -X}, {0, -Z, X},  {0, -Z, -X},
                              {Z, X, 0},  {-Z, X, 0}, {Z, -X, 0},  {-Z, -X, 0}};
    // Twenty triangles given as index triples into base; each subdivision level works on this flat
    // index list.
    static const int faces[20][3] = {{0, 4, 1},  {0, 9, 4},  {9, 5, 4},  {4, 5, 8},  {4, 8, 1},
                                     {8, 10, 1}, {8, 3, 10}, {5, 3, 8},  {5, 2, 3},  {2, 7, 3},
                                     {7, 10, 3}, {7, 6, 10}, {7, 11, 6}, {11, 0, 6}, {0, 1, 6},
                                     {6, 1, 10}, {9, 0, 11}, {9, 11, 2}, {9, 2, 5},  {7, 2, 11}};
    // Level 0 merges nothing and makes no midpoints, giving just the twelve base directions;
    // deeper levels shrink the merge distance as directions lie closer together.
    const float mergeDistance = level > 0 ? 0.2f / float(level) : 0.0f;
    // Searches the list for a direction within mergeDistance and returns its index, or -1 when the
    // list cannot grow. Both triangles sharing an edge compute its midpoint, and the second finds
    // the first, so level 1 gives 12 + 30 = 42 directions.
    auto add = [&](const GxVec3f& d) -> int {
        for (int i = 0; i < dirs.length(); ++i)
            if ((dirs[i] - d).length() < mergeDistance) return i;
        return dirs.append(d) ? dirs.length() - 1 : -1;
    };
    GxVec<int> tris;
    for (const GxVec3f& v : base)
        if (!dirs.append(v)) return GxErrorState::passOn();
    for (const auto& f : faces)
        for (int k = 0; k < 3; ++k)
            if (!tris.append(f[k])) return GxErrorState::passOn();
    for (int l = 0; l < level; ++l) {
        GxVec<int> finer;
        for (int t = 0; t < tris.length(); t += 3) {
            const int a = tris[t], b = tris[t + 1], c = tris[t + 2];
            const int ab = add((dirs[a] + dirs[b]).normalized());
            const int bc = add((dirs[b] + dirs[c]).normalized());
            const int ca = add((dirs[c] + dirs[a]).normalized());
            if (ab < 0 || bc < 0 || ca < 0) return GxErrorState::passOn();
            // Each triangle becomes four: three corner triangles and a middle one built from the
            // three midpoints.
            const int split[12] = {a, ab, ca, ab, b, bc, ca, bc, c, ab, bc, ca};
            for (int i : split)
                if (!finer.append(i)) return GxErrorState::passOn();
        }
        tris = std::move(finer);
    }
    return 1;
}
}  // namespace

// m_coded is not copied; it holds state only while apply runs.
GxVisibilitySimplifier::GxVisibilitySimplifier(const GxVisibilitySimplifier& o)
    : GxTypeDef(o),
      m_progressCB(o.m_progressCB),
      m_progressData(o.m_progressData),
      m_travMask(o.m_travMask),
      m_lod(o.m_lod),
      m_context(o.m_context),
      m_seedCamera(o.m_seedCamera),
      m_cameras(o.m_cameras),
      m_threshold(o.m_threshold),
      m_cullMode(o.m_cullMode),
      m_keepPLS(o.m_keepPLS) {}

// Cuts any links still recorded in m_coded before the simplifier goes away.
GxVisibilitySimplifier::~GxVisibilitySimplifier() { _unlink(); }

unsigned GxVisibilitySimplifier::setRenderContext(GxRenderContext* context) {
    if (!context) return GxErrorState::fail(kClass, "setRenderContext", "pCntxt != NULL", 5);
    m_context.reset(context);
    return 1;
}

unsigned GxVisibilitySimplifier::setSeedCamera(GxViewingPlatform* camera) {
    if (!camera) return GxErrorState::fail(kClass, "setSeedCamera", "pSeedCamera != NULL", 5);
    m_seedCamera.reset(camera);
    return 1;
}

unsigned GxVisibilitySimplifier::addCullingCamera(GxViewingPlatform* camera) {
    if (!camera) return GxErrorState::fail(kClass, "addCullingCamera", "pCullCamera != NULL", 5);
    return m_cameras.append(GxAutoPtr<GxViewingPlatform>(camera)) ? 1 : GxErrorState::passOn();
}

unsigned GxVisibilitySimplifier::removeAllCullingCameras() {
    m_cameras.clear();
    return 1;
}

// A shape or unit survives only when its pixel count exceeds this, so 0 keeps anything seen in at
// least one pixel.
unsigned GxVisibilitySimplifier::setThreshold(int nHits) {
    if (nHits < 0) return GxErrorState::fail(kClass, "setThreshold", "nHits >= 0", 5);
    m_threshold = nHits;
    return 1;
}

unsigned GxVisibilitySimplifier::addDefaultCullingCameras(const GxSphere3f& sphere, int level) {
    int x, y, width, height;
    if (!m_context || !m_context->getViewport(x, y, width, height))
        return GxErrorState::fail(
            kClass, "addDefaultCullingCameras",
            "_renderContext !=NULL && _renderContext->getViewport(xOrig, yOrig, width, height)", 5);
    GxVec<GxVec3f> dirs;
    if (!icosahedronDirections(level, dirs)) return GxErrorState::passOn();
    // Cosine of about 2 degrees: a direction that close to the z axis takes y as up, since an up
    // vector along the viewing direction leaves the image orientation undefined.
    const float cos2Degrees = 0.99939f;
    // One perspective camera per direction, placed on the sphere's surface and looking at its
    // centre, then fitted to the whole sphere.
    for (int i = 0; i < dirs.length(); ++i) {
        const GxVec3f& d = dirs[i];
        GxAutoPtr<GxPerspectivePinholeCamera> camera(new GxPerspectivePinholeCamera());
        GxAutoPtr<GxViewpoint> viewpoint(new GxViewpoint());
        if (!camera || !viewpoint || !camera->viewpoint())
            return GxErrorState::fail(
                kClass, "addDefaultCullingCameras",
                "Allocation failed: pNewCullingCamera = new GxPerspectivePinholeCamera()", 20);
        viewpoint->setPosition(sphere.center + d * sphere.radius);
        viewpoint->setLookAt(sphere.center);
        viewpoint->setUp(std::fabs(d[2]) >= cos2Degrees ? GxVec3f(0, 1, 0) : GxVec3f(0, 0, 1));
        if (!camera->setViewpoint(viewpoint.get()) || !camera->setFieldOfView(28.0f) ||
            !camera->setAspect(float(width) / float(height)) || !camera->fitToSphere(sphere) ||
            !camera->update() || !addCullingCamera(camera.get()))
            return GxErrorState::passOn();
    }
    return 1;
}

unsigned GxVisibilitySimplifier::_copyInput(const GxNode& in, GxAutoPtr<GxGroup>& holder) {
    GxNode* raw = nullptr;
    if (!in.deepCopy(raw)) return GxErrorState::passOn();
    GxAutoPtr<GxNode> copy = GxAutoPtr<GxNode>::adopt(raw);
    // The copy is held under a group so that even its top node has a parent, which lets shapes be
    // replaced in or detached from their parents at any depth.
    holder.reset(new GxGroup());
    if (!holder)
        return GxErrorState::fail(kClass, "apply", "Allocation failed: holder = new GxGroup()", 20);
    if (!holder->addChild(copy.get())) return GxErrorState::passOn();
    // With m_keepPLS set, polyline sets stay and are coded like any other shape.
    if (m_keepPLS) return 1;
    // Without polyline sets: gather them first, then detach them everywhere.
    GxVec<GxNode*> stack, lines;
    // seen makes a node shared by several parents be visited only once.
    std::unordered_set<GxNode*> seen;
    if (!stack.append(holder.get())) return GxErrorState::passOn();
    // Depth-first with an explicit stack; polyline sets are only collected here, because detaching
    // them during the walk would change the child lists being read.
    while (!stack.isEmpty()) {
        GxNode* n = stack.last();
        stack.removeLast();
        if (!seen.insert(n).second) continue;
        if (kindOf(*n) == ShapeKind::Polylines && !lines.append(n)) return GxErrorState::passOn();
        for (int i = 0; i < n->numChildren(); ++i)
            if (n->child(i) && !stack.append(n->child(i))) return GxErrorState::passOn();
    }
    for (int i = 0; i < lines.length(); ++i) _removeFromParents(lines[i]);
    return 1;
}

void GxVisibilitySimplifier::_removeFromParents(GxNode* node) {
    GxAutoPtr<GxNode> keep(node);  // the last parent may hold the last reference
    // Parent 0 is taken each time because every removal shortens the parent list; a parent that is
    // neither a group nor an instance ends the loop so that it cannot spin.
    while (node->numParents() > 0) {
        GxNode* parent = node->parent(0);
        if (auto* g = dynamic_cast<GxGroup*>(parent)) {
            g->removeChild(node);
        } else if (auto* inst = dynamic_cast<GxInstance*>(parent)) {
            inst->setNode(nullptr);
        } else {
            break;
        }
    }
}

unsigned GxVisibilitySimplifier::_colorize(GxNode* node, int& nextCode) {
    // The shapes the renderer will draw, each once, in drawing order.
    GxVec<GxNode*> order;
    std::unordered_set<GxNode*> seen;
    struct Walk {
        static unsigned collect(GxNode* n, int lod, GxVec<GxNode*>& order,
                                std::unordered_set<GxNode*>& seen) {
            if (n->flags() & GxNode::ShapeFlag) {
                // A shape reached through several parents gets one entry, so it is coded only
                // once.
                if (seen.insert(n).second && !order.append(n)) return GxErrorState::passOn();
                return 1;
            }
            // An LOD node walks only one child: lod 5 with three children picks child 2, and a
            // negative lod picks child 0.
            int first = 0, last = n->numChildren() - 1;
            if ((n->flags() & GxNode::LODFlag) && last >= 0)
                first = last = lod < 0 ? 0 : std::min(lod, last);
            for (int i = first; i <= last; ++i)
                if (n->child(i) && !collect(n->child(i), lod, order, seen))
                    return GxErrorState::passOn();
            return 1;
        }
    };
    if (!Walk::collect(node, m_lod, order, seen)) return GxErrorState::passOn();
    for (int i = 0; i < order.length(); ++i) {
        // Every drawn shape must be a triangle-strip, polyline or point set; the first of any
        // other kind fails the pass with code 5, after the shapes before it were already coded.
        if (kindOf(*order[i]) == ShapeKind::Other)
            return GxErrorState::fail(kClass, "_colorize",
                                      "ptss != NULL || ppls != NULL || pps != NULL", 5);
        if (!_colorizeShape(*static_cast<GxVertexShape*>(order[i]), nextCode))
            return GxErrorState::passOn();
    }
    return 1;
}

unsigned GxVisibilitySimplifier::_colorizeShape(GxVertexShape& source, int& nextCode) {
    const ShapeKind kind = kindOf(source);
    const GxVertexShape::Binding bindColor = GxVertexShape::PerPrim;
    GxAutoPtr<GxVertexShape> coded(
        newShape(kind, GxVertexShape::NoBind, GxVertexShape::NoBind, bindColor));
    if (!coded) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "Allocation failed: %s = new %s (GxVertexShape::NoBind, "
                      "GxVertexShape::NoBind, bindColor)",
                      kindName(kind), source.type().name().c_str());
        return GxErrorState::fail(kClass, "_colorize", text, 20);
    }
    const int firstCode = nextCode;
    // Only triangle strips are split per triangle; in triangle mode polyline and point sets are
    // coded per primitive.
    const bool perTriangle = kind == ShapeKind::Strips && m_cullMode == CullTriangles;
    // units is the number of codes this shape takes: one for the whole shape, one per triangle, or
    // one per primitive.
    const int units = m_cullMode == CullShapes ? 1
                      : perTriangle            ? source.numTriangles()
                                               : source.numPrimitives();
    // Compared as a difference so that nextCode + units cannot overflow; every code must fit in
    // the 24 colour bits.
    if (units > kCodeLimit - nextCode)
        return GxErrorState::fail(kClass, "_colorize", "nextCode < 16777216", 5);
    if (perTriangle) {
        // One three-vertex strip per triangle, each with its own code.
        std::unique_ptr<GxTriIter> it(source.triIter());
        if (!it) return GxErrorState::passOn();
        GxTriCorners t;
        while (it->next(t)) {
            const GxVec3f color = codeColor(nextCode++);
            if (!coded->addPrimitive(GxStrideIter(&t.vertex[0][0], 3, 3), GxStrideIter(),
                                     GxStrideIter(&color[0], 1, 3), GxStrideIter()))
                return GxErrorState::passOn();
        }
    } else {
        // Each primitive as it is, with its own code or the shape's one.
        const GxVec<GxVec3f>& v = source.vertexList();
        int start = 0;
        for (int k = 0; k < source.numPrimitives(); ++k) {
            const int len = source.primitiveLength(k);
            // In shape mode every primitive gets the shape's one code, otherwise primitive k gets
            // firstCode + k; start walks the shared vertex list, where primitive k's vertices
            // follow those of primitives 0 to k-1.
            const GxVec3f color = codeColor(m_cullMode == CullShapes ? firstCode : firstCode + k);
            if (!coded->addPrimitive(GxStrideIter(&v[start][0], len, 3), GxStrideIter(),
                                     GxStrideIter(&color[0], 1, 3), GxStrideIter()))
                return GxErrorState::passOn();
            start += len;
        }
        // Set once after the loop, since this branch does not advance nextCode per primitive.
        nextCode = firstCode + units;
    }
    if (!appendAttributes(source, *coded, kind)) return GxErrorState::passOn();
    GxAutoPtr<GxVertexShape> keepSource(&source);  // the replacement drops the copy's hold on it
    // The record keeps both shapes referenced until _unlink clears m_coded.
    CodedShape record{keepSource, coded, firstCode, units};
    if (!m_coded.append(record)) return GxErrorState::passOn();
    GxAutoPtr<GxPropAtom> toSource(new GxBasePtrPropAtom(&source));
    GxAutoPtr<GxPropAtom> toCoded(new GxBasePtrPropAtom(coded.get()));
    if (!toSource || !toCoded)
        return GxErrorState::fail("GxVisibilitySimplifier", "_colorizeShape",
                                  "Allocation failed: new GxBasePtrPropAtom(...)", 20);
    // The links go in before the swap; replaceInParents puts the coded copy wherever the source
    // was a child, and _rebuild later finds the source through GX_ORIG.
    if (!coded->addProp(kOrigKey, toSource.get()) || !source.addProp(kCloneKey, toCoded.get()) ||
        !source.replaceInParents(coded.get()))
        return GxErrorState::passOn();
    return 1;
}

void GxVisibilitySimplifier::_histogramColors(const std::uint8_t* pixels, long byteCount,
                                              GxVec<int>& hits) const {
    const long offset = g_atomColorOffset;
    const long n = hits.length();
    // Four bytes per pixel with alpha ignored; i + 3 < byteCount skips a trailing partial pixel,
    // and ids below the offset or past the last code are not counted.
    for (long i = 0; i + 3 < byteCount; i += 4) {
        const long id = long(pixels[i]) + 256L * pixels[i + 1] + 65536L * pixels[i + 2];
        if (id >= offset && id - offset < n) ++hits[int(id - offset)];
    }
}

unsigned GxVisibilitySimplifier::_render(GxNode* scene, GxVec<int>& hits, bool& stopped) {
    stopped = false;
    if (!m_context) return GxErrorState::fail(kClass, "apply", "_renderContext != NULL", 5);
    if (!m_context->makeCurrent()) return GxErrorState::passOn();
    int x, y, width, height;
    if (!m_context->getViewport(x, y, width, height))
        return GxErrorState::fail(kClass, "apply",
                                  "_renderContext->getViewport(xOrig, yOrig, width, height)", 5);
    GxAutoPtr<GxBasicView> view(new GxBasicView());
    if (!view)
        return GxErrorState::fail(kClass, "apply", "Allocation failed: view = new GxBasicView()",
                                  20);
    view->setRenderContext(m_context.get());
    view->setScene(scene);
    view->setLod(m_lod);
    // The seed camera is set first; each culling camera replaces it before drawing.
    view->setCamera(m_seedCamera.get());

    // Four bytes per pixel over the whole viewport, the size readPixels fills below.
    const std::size_t imageBufferSize = std::size_t(width) * std::size_t(height) * 4;
    std::unique_ptr<std::uint8_t[]> image(gxNewArray<std::uint8_t>(imageBufferSize));
    if (!image)
        return GxErrorState::fail(kClass, "apply",
                                  "Allocation failed: pImage = new GxUInt8[imageBufferSize]", 20);

    // Drawing state saved here is put back on every way out.
    struct SavedState {
        // Members initialise in declaration order, so c is bound before the defaults read the
        // context's current lighting, lock state and background.
        GxRenderContext& c;
        bool lighting = c.lighting(), locked = c.lightingLocked(), ramp = c.backgroundRamp();
        GxVec4f background = c.backgroundColor();
        // Lighting is restored while unlocked, and the saved lock state is put back after it.
        ~SavedState() {
            c.lockLighting(0);
            c.setLighting(lighting);
            c.lockLighting(locked);
            c.setBackgroundRamp(ramp);
            c.setBackgroundColor(background);
        }
    } saved{*m_context};
    // Unlit flat colours on a black background are meant to make each pixel's bytes exactly a code
    // or zero.
    m_context->lockLighting(0);
    m_context->setLighting(false);
    m_context->setBackgroundRamp(false);
    m_context->setBackgroundColor(GxVec4f(0, 0, 0, 1));

    // Checked after the drawing state has changed; SavedState still restores it on this return.
    if (m_cameras.isEmpty())
        return GxErrorState::fail(kClass, "apply", "_vpCullingCameras.length()", 5);
    for (int i = 0; i < m_cameras.length(); ++i) {
        view->setCamera(m_cameras[i].get());
        // Lighting is locked only while a view is drawn, and unlocked before any return.
        m_context->lockLighting(1);
        const unsigned drawn = view->redraw();
        m_context->lockLighting(0);
        if (!drawn || !m_context->readPixels(x, y, width, height, image.get()))
            return GxErrorState::passOn();
        // Counts add up over all cameras: a primitive covering 4 pixels in one view and 3 in
        // another has 7 hits.
        _histogramColors(image.get(), long(imageBufferSize), hits);
        if (m_progressCB) {
            unsigned keepGoing = 1;
            // With 8 cameras the callback gets 0.125 after the first and 1.0 after the last.
            const float progress = float(i + 1) / float(m_cameras.length());
            // A false return or keepGoing set to 0 stops drawing; apply then restores the sources
            // instead of simplifying.
            if (!m_progressCB(progress, m_progressData, keepGoing) || !keepGoing) {
                stopped = true;
                break;
            }
        }
    }
    return 1;
}

unsigned GxVisibilitySimplifier::_rebuild(const CodedShape& shape, const GxVec<int>& hits) {
    const ShapeKind kind = kindOf(*shape.source);
    const char* linkText = kind == ShapeKind::Strips      ? "pStripSetInLG != NULL"
                           : kind == ShapeKind::Polylines ? "pPolylineSetInLG != NULL"
                                                          : "pPointSetInLG != NULL";
    // The source is found through the copy's link.
    GxPropAtom* atom = nullptr;
    // The source is read from the coded copy's GX_ORIG property, not from the record, and must
    // still be a vertex shape.
    auto* link =
        shape.coded->propValue(kOrigKey, atom) ? dynamic_cast<GxBasePtrPropAtom*>(atom) : nullptr;
    auto* source = link ? dynamic_cast<GxVertexShape*>(link->value()) : nullptr;
    if (!source) return GxErrorState::fail(kClass, "_simplify", linkText, 5);

    // The rebuilt shape keeps the source's normal, texture and colour bindings, unlike the coded
    // copy.
    GxAutoPtr<GxVertexShape> result(
        newShape(kind, source->normalBinding(), source->texCoordBinding(), source->colorBinding()));
    if (!result) {
        char text[160];
        std::snprintf(
            text, sizeof text,
            "Allocation failed: %s = new %s (normalVecBinding, texCoordBinding, colorBinding)",
            kindName(kind), source->type().name().c_str());
        return GxErrorState::fail(kClass, "_simplify", text, 20);
    }
    // hits is indexed by code minus the offset; survival needs more hits than the threshold.
    auto survives = [&](int code) { return hits[code - g_atomColorOffset] > m_threshold; };
    // Appends the source's vertices `first`, `first + 1`, ... (or the listed ones) of
    // primitive k as one primitive, with their attribute data.
    auto emit = [&](int k, const int* indices, int count) {
        // The scratch lists are members reused across calls and cleared for each emitted
        // primitive.
        m_scratchVerts.clear();
        m_scratchNormals.clear();
        m_scratchColors.clear();
        m_scratchTex.clear();
        // With a per-vertex binding the value at the vertex index is taken; with a per-primitive
        // one, primitive k's value is taken once, while the list is still empty; with no binding
        // nothing is added.
        auto take3 = [&](GxVertexShape::Binding b, const GxVec<GxVec3f>& from, GxVec<GxVec3f>& to,
                         int vi) {
            return b == GxVertexShape::NoBind || (b == GxVertexShape::PerPrim && !to.isEmpty()) ||
                   to.append(from[b == GxVertexShape::PerPrim ? k : vi]);
        };
        for (int i = 0; i < count; ++i) {
            const int vi = indices[i];
            const GxVertexShape::Binding tb = source->texCoordBinding();
            if (!m_scratchVerts.append(source->vertexList()[vi]) ||
                !take3(source->normalBinding(), source->normalList(), m_scratchNormals, vi) ||
                !take3(source->colorBinding(), source->colorList(), m_scratchColors, vi) ||
                !(tb == GxVertexShape::NoBind ||
                  (tb == GxVertexShape::PerPrim && !m_scratchTex.isEmpty()) ||
                  m_scratchTex.append(
                      source->texCoordList()[tb == GxVertexShape::PerPrim ? k : vi])))
                return 0u;
        }
        return result->addPrimitive(view3(m_scratchVerts), view3(m_scratchNormals),
                                    view3(m_scratchColors), view2(m_scratchTex));
    };
    GxVec<int> indices;
    int start = 0, code = shape.firstCode;
    for (int k = 0; k < source->numPrimitives(); ++k) {
        const int len = source->primitiveLength(k);
        indices.clear();
        // Triangle t of a strip spans its vertices t, t+1 and t+2, and its code is code + t.
        if (kind == ShapeKind::Strips && m_cullMode == CullTriangles) {
            // Runs of surviving consecutive triangles stay strips; a run that starts on an
            // odd triangle emits that one alone first, to keep its orientation.
            const int numTri = len - 2;
            int t = 0;
            while (t < numTri) {
                if (!survives(code + t)) {
                    ++t;
                    continue;
                }
                int end = t;
                while (end + 1 < numTri && survives(code + end + 1)) ++end;
                // Odd triangles of a strip are wound the other way, so their first two vertices
                // are swapped: with triangles 1 to 3 surviving, triangle 1 goes out as vertices 2,
                // 1, 3, and triangles 2 and 3 as the strip of vertices 2 to 5.
                if (t % 2 == 1) {
                    const int one[3] = {start + t + 1, start + t, start + t + 2};
                    if (!emit(k, one, 3)) return GxErrorState::passOn();
                    ++t;
                }
                if (t <= end) {
                    indices.clear();
                    for (int v = t; v <= end + 2; ++v)
                        if (!indices.append(start + v)) return GxErrorState::passOn();
                    if (!emit(k, indices.data(), indices.length())) return GxErrorState::passOn();
                }
                // After a run that is a single odd triangle, t is already past end, so nothing
                // more is emitted for it.
                t = end + 1;
            }
            // Codes advance by len - 2, one per triangle of this strip.
            code += numTri;
        } else {
            if (survives(code)) {
                for (int v = 0; v < len; ++v)
                    if (!indices.append(start + v)) return GxErrorState::passOn();
                if (!emit(k, indices.data(), len)) return GxErrorState::passOn();
            }
            // Whole-primitive case: one code per primitive, which is either kept whole or dropped.
            ++code;
        }
        start += len;
    }
    // Nothing survived, so the coded copy is detached everywhere, and neither it nor its source
    // stays in the scene.
    if (result->numPrimitives() == 0) {
        _removeFromParents(shape.coded.get());
        return 1;
    }
    for (int j = 0; j < source->numAttributes(); ++j)
        if (!result->appendAttribute(source->attribute(j), source->attributeQualifier(j)))
            return GxErrorState::passOn();
    result->setName(source->name());
    copyDisplaySize(*source, *result);
    // The rebuilt shape takes the coded copy's place in all its parents.
    return shape.coded->replaceInParents(result.get()) ? 1 : GxErrorState::passOn();
}

unsigned GxVisibilitySimplifier::_simplify(const GxVec<int>& hits, GxNode*) {
    for (int i = 0; i < m_coded.length(); ++i) {
        const CodedShape& s = m_coded[i];
        // In shape mode a shape is detached outright when its one code has at most threshold hits;
        // the other modes rebuild each shape from its surviving units.
        if (m_cullMode == CullShapes) {
            if (hits[s.firstCode - g_atomColorOffset] <= m_threshold)
                _removeFromParents(s.coded.get());
        } else if (!_rebuild(s, hits)) {
            return GxErrorState::passOn();
        }
    }
    return 1;
}

void GxVisibilitySimplifier::_unlink() {
    // Both link properties are removed, then clearing m_coded drops the records' references to
    // sources and copies.
    for (int i = 0; i < m_coded.length(); ++i) {
        m_coded[i].coded->removeProp(kOrigKey);
        m_coded[i].source->removeProp(kCloneKey);
    }
    m_coded.clear();
}

unsigned GxVisibilitySimplifier::_stamp(GxNode& result) const {
    auto* nameProp = new GxStringPropAtom(kClass);
    if (!nameProp)
        return GxErrorState::fail(
            kClass, "apply",
            "Allocation failed: nameProp = new GxStringPropKey( \"GxVisibilitySimplifier\" )", 20);
    if (!result.addProp(gxPropSimpName, nameProp)) return GxErrorState::passOn();
    // snprintf cuts the text to fit the 160-byte buffer.
    char params[160];
    std::snprintf(params, sizeof params, "threshold=%d cull mode=%d cameras=%d lod=%d", m_threshold,
                  int(m_cullMode), m_cameras.length(), m_lod);
    auto* paramsProp = new GxStringPropAtom(params);
    if (!paramsProp)
        return GxErrorState::fail(
            kClass, "apply", "Allocation failed: paramsProp = new GxStringPropKey( paramsString )",
            20);
    return result.addProp(gxPropSimpParams, paramsProp) ? 1 : GxErrorState::passOn();
}

unsigned GxVisibilitySimplifier::apply(const GxNode& in, GxNode*& out) {
    out = nullptr;
    // Starts from an empty m_coded so that the records match the codes of this pass.
    _unlink();
    // The links between copies and sources are cut on every way out.
    struct Unlink {
        GxVisibilitySimplifier& s;
        ~Unlink() { s._unlink(); }
    } unlink{*this};

    GxAutoPtr<GxGroup> holder;
    if (!_copyInput(in, holder)) return GxErrorState::passOn();
    // Codes are handed out from the offset upward, so nextCode minus the offset is the number of
    // codes and the length of hits.
    int nextCode = g_atomColorOffset;
    if (!_colorize(holder.get(), nextCode)) return GxErrorState::passOn();
    GxVec<int> hits;
    if (!hits.setLength(nextCode - g_atomColorOffset)) return GxErrorState::passOn();
    std::fill(hits.begin(), hits.end(), 0);
    bool stopped = false;
    if (!_render(holder.get(), hits, stopped)) return GxErrorState::passOn();
    if (!stopped && !_simplify(hits, holder.get())) return GxErrorState::passOn();
    if (stopped) {
        // Unculled: the coded shapes give way to their sources again.
        for (int i = 0; i < m_coded.length(); ++i)
            if (!m_coded[i].coded->replaceInParents(m_coded[i].source.get()))
                return GxErrorState::passOn();
    }
    // The links are cut before the holder gives up the result, so no property in the output points
    // at a copy that is thrown away.
    _unlink();

    // The holder's one child is the result; it is missing when the top node was itself a shape
    // that was removed, and an empty group is returned instead.
    GxAutoPtr<GxNode> result(holder->numChildren() > 0 ? holder->child(0) : nullptr);
    if (!result) {
        result.reset(new GxGroup());
        if (!result)
            return GxErrorState::fail(kClass, "apply", "Allocation failed: result = new GxGroup()",
                                      20);
    }
    // result holds its own reference, so emptying the holder leaves it in place.
    holder->removeAllChildren();
    if (!_stamp(*result)) return GxErrorState::passOn();
    out = result.release();
    return 1;
}
