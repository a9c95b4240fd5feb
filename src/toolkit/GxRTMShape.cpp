/*
 * Holds per-view image, depth and coverage arrays and turns them into one textured triangle-strip
 * child and one texture per view. setMapSize replaces the views, and iniImageData sizes their
 * arrays. createSupportMesh adds a child per view and records its index in View::child;
 * createInitialTexture attaches a grey texture. The per-view setters copy data in and refresh that
 * view through _buildTexture and _buildFace, which does nothing until m_meshMade is set, so data
 * may arrive before the mesh.
 */
#include "toolkit/GxRTMShape.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "toolkit/GxErrorState.h"
#include "toolkit/GxStrideIter.h"

namespace {
constexpr const char* kClass = "GxRTMShape";
const std::uint8_t kInitialGrey[4] = {128, 128, 128, 255};
}  // namespace

GxRTMShape::GxRTMShape(const GxRTMShape& o)
    : GxTypeDef(o),
      m_textureSize(o.m_textureSize),
      m_posLowerLeft(o.m_posLowerLeft),
      m_boxLen(o.m_boxLen),
      m_views(o.m_views),
      m_meshRes(o.m_meshRes),
      m_depthThres(o.m_depthThres),
      m_isImageWarp(o.m_isImageWarp),
      m_scale(o.m_scale),
      m_meshMade(o.m_meshMade) {
    // The faces are children: a deep copy brings them along in the same order, a plain copy
    // has none (face() is then null until createSupportMesh).
}

unsigned GxRTMShape::setTextureSize(int size) {
    // setMapSize checks extents against this size, so it must be set first.
    if (size < 1) return GxErrorState::fail(kClass, "setTextureSize", "size >= 1", 1);
    m_textureSize = size;
    return 1;
}

unsigned GxRTMShape::setPosLowerLeft(const GxVec3f& p) {
    m_posLowerLeft = p;
    return 1;
}

unsigned GxRTMShape::setBoxLen(const GxVec3f& lengths) {
    m_boxLen = lengths;
    return 1;
}

unsigned GxRTMShape::setMapSize(const GxVec<GxVec2<int>>& sizes) {
    // Every extent is checked before anything changes, so a bad one leaves views and children as
    // they were.
    for (int i = 0; i < sizes.length(); ++i)
        if (sizes[i][0] < 0 || sizes[i][1] < 0 || sizes[i][0] > m_textureSize ||
            sizes[i][1] > m_textureSize)
            return GxErrorState::fail(kClass, "setMapSize", "0 <= map size <= texture size", 1);
    // The old children belong to the old views, so they go and m_meshMade is cleared until
    // createSupportMesh runs again.
    removeAllChildren();
    m_meshMade = false;
    GxVec<View> views;
    if (!views.setLength(sizes.length())) return GxErrorState::passOn();
    // New views start with empty arrays, no texture and child -1.
    for (int i = 0; i < sizes.length(); ++i) views[i].size = sizes[i];
    m_views = std::move(views);
    return 1;
}

unsigned GxRTMShape::iniImageData() {
    try {
        for (int i = 0; i < m_views.length(); ++i) {
            View& v = m_views[i];
            // A 64 x 32 map gives 2048 pixels: 8192 image bytes, 2048 depths and 2048 coverage
            // flags.
            const std::size_t n = std::size_t(v.size[0]) * std::size_t(v.size[1]);
            v.image.assign(4 * n, 0);
            v.depth.assign(n, 0.0f);
            v.covered.assign(n, false);
            // Faces built after this treat the view as having neither depths nor coverage.
            v.hasDepth = v.hasCoverage = false;
        }
    } catch (const std::bad_alloc&) {
        return GxErrorState::fail(kClass, "iniImageData", "Allocation failed: view images", 20);
    }
    return 1;
}

unsigned GxRTMShape::setDepthRangeArray(const GxVec<GxVec2f>& ranges) {
    // Needs the views from setMapSize; the range count must match them.
    if (ranges.length() != m_views.length())
        return GxErrorState::fail(kClass, "setDepthRangeArray", "one range per view", 1);
    for (int i = 0; i < ranges.length(); ++i) m_views[i].range = ranges[i];
    return 1;
}

unsigned GxRTMShape::setImagingFrame(const GxVec<GxVec3f>& frames) {
    if (frames.length() != 3 * m_views.length())
        return GxErrorState::fail(kClass, "setImagingFrame", "three vectors per view", 1);
    for (int i = 0; i < m_views.length(); ++i)
        m_views[i].frame = Frame{frames[3 * i], frames[3 * i + 1], frames[3 * i + 2]};
    return 1;
}

unsigned GxRTMShape::setScale(float scale) {
    // The negated test also rejects NaN; isfinite rejects infinity. The scale turns pixels into
    // world units for vertex positions and the depth-jump limit.
    if (!(scale > 0.0f) || !std::isfinite(scale))
        return GxErrorState::fail(kClass, "setScale", "scale > 0", 1);
    m_scale = scale;
    return 1;
}

GxTriStripSet* GxRTMShape::face(int view) const {
    const int c = m_views[view].child;
    // A child index of -1 (before createSupportMesh) or one past the current children gives null.
    return c >= 0 && c < numChildren() ? static_cast<GxTriStripSet*>(child(c)) : nullptr;
}

int GxRTMShape::_axisOf(const Frame& f) {
    // The frame normal is right x up; its largest component picks the axis: right (1,0,0) and up
    // (0,1,0) give (0,0,1), axis 2.
    const GxVec3f n = f.right.cross(f.up);
    int axis = 0;
    for (int k = 1; k < 3; ++k)
        if (std::fabs(n[k]) > std::fabs(n[axis])) axis = k;
    return axis;
}

unsigned GxRTMShape::createSupportMesh() {
    if (!(m_scale > 0.0f)) return GxErrorState::fail(kClass, "createSupportMesh", "scale() > 0", 5);
    removeAllChildren();
    for (int i = 0; i < m_views.length(); ++i) {
        // Normals are unbound and texture coordinates are per vertex.
        GxAutoPtr<GxTriStripSet> strips(
            new GxTriStripSet(GxVertexShape::NoBind, GxVertexShape::PerVertex));
        if (!strips)
            return GxErrorState::fail(kClass, "createSupportMesh",
                                      "Allocation failed: face = new GxTriStripSet", 20);
        // A texture from an earlier createInitialTexture is attached at once.
        if (m_views[i].texture && !strips->appendAttribute(m_views[i].texture.get(), nullptr))
            return GxErrorState::passOn();
        // The index is taken before addChild, so it is the position the new child gets.
        m_views[i].child = numChildren();
        if (!addChild(strips.get())) return GxErrorState::passOn();
    }
    // Set before building, because _buildFace returns early while it is false.
    m_meshMade = true;
    for (int i = 0; i < m_views.length(); ++i)
        if (!_buildFace(i)) return GxErrorState::passOn();
    return 1;
}

unsigned GxRTMShape::createInitialTexture() {
    for (int i = 0; i < m_views.length(); ++i) {
        // Square, textureSize on a side, filled with kInitialGrey; a size of 0 still gives 1 x 1.
        GxAutoPtr<GxTexture> texture(new GxTexture());
        if (!texture ||
            !texture->setSize(std::max(m_textureSize, 1), std::max(m_textureSize, 1), kInitialGrey))
            return GxErrorState::fail(kClass, "createInitialTexture",
                                      "Allocation failed: texture = new GxTexture", 20);
        // Without a face the texture is only stored, and createSupportMesh attaches it later.
        if (GxTriStripSet* f = face(i)) {
            // Replaces the face's texture, if it had one.
            if (m_views[i].texture)
                for (int a = 0; a < f->numAttributes(); ++a)
                    if (f->attribute(a) == m_views[i].texture.get()) f->removeAttribute(a);
            if (!f->appendAttribute(texture.get(), nullptr)) return GxErrorState::passOn();
        }
        m_views[i].texture = texture;
        // Copies the view's image in if it already has one.
        _buildTexture(i);
    }
    return 1;
}

unsigned GxRTMShape::_checkView(int view, const void* data, const char* method) const {
    if (view < 0 || view >= m_views.length())
        return GxErrorState::fail(kClass, method, "0 <= view < numViews()", 1);
    if (!data) return GxErrorState::fail(kClass, method, "data != NULL", 1);
    // The depth array matches the current map size only once iniImageData has run for these views.
    if (m_views[view].depth.size() !=
        std::size_t(m_views[view].size[0]) * std::size_t(m_views[view].size[1]))
        return GxErrorState::fail(kClass, method, "iniImageData() called", 5);
    return 1;
}

unsigned GxRTMShape::setReliefImage(int view, const std::uint8_t* rgba) {
    if (!_checkView(view, rgba, "setReliefImage")) return GxErrorState::passOn();
    View& v = m_views[view];
    // Copies 4 x width x height bytes, so the caller's array must hold that many.
    std::copy(rgba, rgba + v.image.size(), v.image.begin());
    _buildTexture(view);
    return 1;
}

unsigned GxRTMShape::setDepthValue(int view, const float* depth) {
    if (!_checkView(view, depth, "setDepthValue")) return GxErrorState::passOn();
    View& v = m_views[view];
    const float lo = std::min(v.range[0], v.range[1]), hi = std::max(v.range[0], v.range[1]);
    // A range of (5, 2) gives lo 2 and hi 5, so 7 becomes 5. The default (0, 0) or any empty range
    // leaves depths as given.
    const bool clamp = hi > lo;
    for (std::size_t p = 0; p < v.depth.size(); ++p)
        v.depth[p] = clamp ? std::min(std::max(depth[p], lo), hi) : depth[p];
    v.hasDepth = true;
    return _buildFace(view);
}

unsigned GxRTMShape::setPixelStatus(int view, const bool* covered) {
    if (!_checkView(view, covered, "setPixelStatus")) return GxErrorState::passOn();
    View& v = m_views[view];
    std::copy(covered, covered + v.covered.size(), v.covered.begin());
    v.hasCoverage = true;
    // The texture is refilled from the new coverage, then the face drops uncovered cells.
    _buildTexture(view);
    return _buildFace(view);
}

void GxRTMShape::_buildTexture(int view) {
    View& v = m_views[view];
    GxTexture* t = v.texture.get();
    // Nothing to do without a texture, its pixels, or an image (before iniImageData).
    if (!t || !t->pixels() || v.image.empty()) return;
    // Only the overlap is copied; rows land at the texture's row stride, so the image sits in the
    // lower-left corner.
    const int w = std::min(v.size[0], t->width()), h = std::min(v.size[1], t->height());
    std::uint8_t* out = t->pixels();
    for (int j = 0; j < h; ++j) {
        const std::uint8_t* row = &v.image[std::size_t(j) * v.size[0] * 4];
        std::uint8_t* dst = out + std::size_t(j) * t->width() * 4;
        // Covered pixels as they are; the rest from the nearest covered pixel of the row.
        int last = -1;
        for (int i = 0; i < w; ++i) {
            // Without coverage every pixel counts as covered and the row copies straight.
            const bool covered = !v.hasCoverage || v.covered[std::size_t(j) * v.size[0] + i];
            if (!covered) continue;
            // With last = 2 and i = 7, from is 5: pixels 5 to 7 take pixel 7's colour, and 3 to 4
            // take pixel 2's.
            const int from = last < 0 ? 0 : (last + i + 1) / 2;
            for (int k = from; k <= i; ++k) {
                for (int c = 0; c < 3; ++c) dst[4 * k + c] = row[4 * i + c];
                dst[4 * k + 3] = 255;
            }
            if (last >= 0)
                for (int k = last + 1; k < from; ++k) {
                    for (int c = 0; c < 3; ++c) dst[4 * k + c] = row[4 * last + c];
                    dst[4 * k + 3] = 255;
                }
            last = i;
        }
        // Pixels after the last covered one take its colour. A row with no covered pixel keeps its
        // old texels.
        for (int k = last + 1; last >= 0 && k < w; ++k) {
            for (int c = 0; c < 3; ++c) dst[4 * k + c] = row[4 * last + c];
            dst[4 * k + 3] = 255;
        }
    }
}

bool GxRTMShape::_cornerDepth(const View& v, int i, int j, float& depth) const {
    // The pixel above and to the right of the corner (the last one at the far edges), or
    // else any covered pixel around it; never a mean, which would smooth a jump away.
    const int px = std::min(i, v.size[0] - 1), py = std::min(j, v.size[1] - 1);
    const int candidates[4][2] = {{px, py}, {px - 1, py}, {px, py - 1}, {px - 1, py - 1}};
    for (const auto& c : candidates) {
        // Corners on the left or bottom edge skip the neighbours at -1: corner (0, 0) tries only
        // pixel (0, 0).
        if (c[0] < 0 || c[1] < 0) continue;
        const std::size_t p = std::size_t(c[1]) * v.size[0] + c[0];
        if (v.hasCoverage && !v.covered[p]) continue;
        depth = v.depth[p];
        return true;
    }
    return false;
}

unsigned GxRTMShape::_buildFace(int view) {
    // Before createSupportMesh there is no face to build, and this still counts as success.
    GxTriStripSet* f = m_meshMade ? face(view) : nullptr;
    if (!f) return 1;
    const View& v = m_views[view];
    f->clearPrimitives();
    const int w = v.size[0], h = v.size[1];
    // A zero extent leaves the face with no primitives.
    if (w < 1 || h < 1) return 1;
    const int axis = _axisOf(v.frame);
    // meshRes 4 on a width of 10 gives columns 0, 4, 8 and 10; any meshRes below 1.5 gives a
    // vertex at every pixel.
    const int step = std::max(1, int(std::lround(m_meshRes)));
    // Grid lines at every step pixels and at the image's far edges.
    std::vector<int> cols, rows;
    for (int i = 0; i < w; i += step) cols.push_back(i);
    cols.push_back(w);
    for (int j = 0; j < h; j += step) rows.push_back(j);
    rows.push_back(h);
    const int nc = int(cols.size()), nr = int(rows.size());
    // Pixel counts divided by the texture size give coordinates that cover only the image's part
    // of the texture.
    const float tex = float(std::max(m_textureSize, 1));
    // Without depths, vertices lie in the frame's own plane.
    const float planeDepth = v.frame.corner[axis];

    // Grid vertices: position, texture coordinate, and whether a depth is known there.
    std::vector<GxVec3f> pos(std::size_t(nc) * nr);
    std::vector<GxVec2f> uv(pos.size());
    std::vector<float> depth(pos.size());
    std::vector<char> valid(pos.size());
    for (int r = 0; r < nr; ++r)
        for (int c = 0; c < nc; ++c) {
            const std::size_t k = std::size_t(r) * nc + c;
            float d = planeDepth;
            // Without depths every vertex is valid at the plane, so the face is a flat grid. With
            // depths, a corner with no covered neighbour is invalid.
            valid[k] = v.hasDepth ? _cornerDepth(v, cols[c], rows[r], d) : 1;
            GxVec3f p = v.frame.corner + v.frame.right * (float(cols[c]) * m_scale) +
                        v.frame.up * (float(rows[r]) * m_scale);
            // The axis coordinate is replaced by the depth; the other two come from the frame.
            p[axis] = d;
            pos[k] = p;
            depth[k] = d;
            uv[k] = GxVec2f(float(cols[c]) / tex, float(rows[r]) / tex);
        }
    // The threshold is in pixels: 10 pixels at a scale of 0.01 allows a 0.1 world-unit spread over
    // a cell.
    const float jump = m_depthThres * m_scale;
    auto keepCell = [&](int c, int r) {
        const std::size_t k[4] = {std::size_t(r) * nc + c, std::size_t(r) * nc + c + 1,
                                  std::size_t(r + 1) * nc + c, std::size_t(r + 1) * nc + c + 1};
        float lo = depth[k[0]], hi = depth[k[0]];
        for (std::size_t q : k) {
            if (!valid[q]) return false;
            lo = std::min(lo, depth[q]);
            hi = std::max(hi, depth[q]);
        }
        if (hi - lo > jump) return false;
        if (!v.hasCoverage) return true;
        // The cell's middle pixel must be covered too (holes narrower than a cell close).
        const int x = std::min((cols[c] + cols[c + 1]) / 2, w - 1);
        const int y = std::min((rows[r] + rows[r + 1]) / 2, h - 1);
        return bool(v.covered[std::size_t(y) * w + x]);
    };

    // Whether the depths of both rows between columns a and b lie on straight lines (so the
    // columns between can be left out without changing the surface).
    const float flatness = 0.01f * m_scale;
    auto straight = [&](int r, int a, int b) {
        for (int rr : {r, r + 1}) {
            const float* d = &depth[std::size_t(rr) * nc];
            for (int q = a + 1; q < b; ++q) {
                // t is the column's fraction of the way from a to b: columns a = 0, b = 8 and q =
                // 4 give 0.5.
                const float t = float(cols[q] - cols[a]) / float(cols[b] - cols[a]);
                if (std::fabs(d[q] - (d[a] + t * (d[b] - d[a]))) > flatness) return false;
            }
        }
        return true;
    };

    // One strip per run of kept cells in a row: top and bottom corners alternate, which
    // winds every triangle counter-clockwise as the view's camera sees it. Within a run,
    // columns where the surface goes on straight are left out.
    std::vector<float> sv, st;
    std::vector<int> used;
    for (int r = 0; r + 1 < nr; ++r) {
        int c = 0;
        while (c + 1 < nc) {
            if (!keepCell(c, r)) {
                ++c;
                continue;
            }
            int end = c;
            while (end + 1 < nc && keepCell(end, r)) ++end;
            used.assign(1, c);
            for (int q = c + 1; q <= end; ++q)
                if (q == end || !straight(r, used.back(), q + 1)) used.push_back(q);
            sv.clear();
            st.clear();
            for (int q : used)
                for (int rr : {r + 1, r}) {
                    const std::size_t k = std::size_t(rr) * nc + q;
                    sv.insert(sv.end(), {pos[k][0], pos[k][1], pos[k][2]});
                    st.insert(st.end(), {uv[k][0], uv[k][1]});
                }
            // Two vertices per kept column.
            const int n = int(sv.size() / 3);
            if (!f->addPrimitive(GxStrideIter(sv.data(), n, 3), GxStrideIter(), GxStrideIter(),
                                 GxStrideIter(st.data(), n, 2)))
                return GxErrorState::passOn();
            // The cell starting at end was not kept or lies past the grid, so the next pass steps
            // over it.
            c = end;
        }
    }
    return 1;
}

unsigned GxRTMShape::exportShape(GxNode*& out) const {
    out = nullptr;
    GxAutoPtr<GxGroup> group(new GxGroup());
    if (!group)
        return GxErrorState::fail(kClass, "exportShape", "Allocation failed: group = new GxGroup",
                                  20);
    // Only the name and children are carried over; the faces are shared, not copied.
    group->setName(name());
    for (int i = 0; i < numChildren(); ++i)
        if (child(i) && !group->addChild(child(i))) return GxErrorState::passOn();
    // The group's reference passes to the caller.
    out = group.release();
    return 1;
}
