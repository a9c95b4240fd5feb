/*
 * Keeps atoms, fixed-size groups of corner indices, with optional per-corner normals, texture
 * coordinates and colours whose binding flags say which lists are live. setBindings and copyFrom
 * build new contents in local scratch vectors and swap them in only after every allocation
 * succeeds, so a failure leaves the object unchanged. An atom is valid when all its corner indices
 * are non-negative, and removeInvalidAtoms compacts the valid ones in place, carrying each bound
 * attribute with its corner. clear, copyFrom and removeInvalidAtoms end by calling
 * _indicesChanged.
 */
#include "toolkit/GxAtomSet.h"

#include <utility>

namespace {

// Brings one attribute list to its new binding: off frees it, on gives it one entry per
// corner (new entries zero). Sizing happens in `scratch` first so that a failure of any
// list changes nothing; commitList then installs the result.
template <class T>
unsigned prepareList(bool on, const GxVec<T>& current, int corners, GxVec<T>& scratch) {
    // A list that is off, or already has one entry per corner, needs no scratch; commitList makes
    // the same test, so it never swaps in an unprepared scratch.
    if (!on || current.length() == corners) return 1;
    if (!scratch.setLength(corners)) return GxErrorState::passOn();
    // When shrinking, e.g. from 6 corners to 4, only the first 4 entries are copied.
    for (int k = 0; k < corners && k < current.length(); ++k) scratch[k] = current[k];
    return 1;
}

template <class T>
void commitList(bool on, GxVec<T>& current, int corners, GxVec<T>& scratch) {
    if (!on)
        current.freeAll();
    else if (current.length() != corners)
        current.swap(scratch);
}

}  // namespace

GxAtomSet::GxAtomSet(unsigned normals, unsigned texCoords, unsigned colors)
    : m_bindNormals(normals != 0), m_bindTexCoords(texCoords != 0), m_bindColors(colors != 0) {}

// A constructor cannot return a status, so a failed copy is recorded in m_copyFailed.
GxAtomSet::GxAtomSet(const GxAtomSet& o) : GxTypeDef(o) { m_copyFailed = !copyFrom(o); }

GxAtomSet& GxAtomSet::operator=(const GxAtomSet& o) {
    copyFrom(o);
    return *this;
}

int GxAtomSet::numValidAtoms() const {
    const int size = atomSize();
    int valid = 0;
    // Trailing indices that do not fill a whole atom are ignored: with size 3 and 7 indices, only
    // the atoms at 0 and 3 are checked.
    for (int a = 0; a + size <= m_indices.length(); a += size) {
        bool ok = true;
        for (int k = 0; k < size; ++k) ok = ok && m_indices[a + k] >= 0;
        valid += ok ? 1 : 0;
    }
    return valid;
}

void GxAtomSet::bindings(unsigned& normals, unsigned& texCoords, unsigned& colors) const {
    normals = m_bindNormals;
    texCoords = m_bindTexCoords;
    colors = m_bindColors;
}

unsigned GxAtomSet::setBindings(unsigned normals, unsigned texCoords, unsigned colors) {
    const int corners = m_indices.length();
    GxVec<GxVec3f> n, c;
    GxVec<GxVec2f> t;
    if (!prepareList(normals != 0, m_normals, corners, n) ||
        !prepareList(texCoords != 0, m_texCoords, corners, t) ||
        !prepareList(colors != 0, m_colors, corners, c))
        return GxErrorState::passOn("GxAtomSet::setBindings");
    commitList(normals != 0, m_normals, corners, n);
    commitList(texCoords != 0, m_texCoords, corners, t);
    commitList(colors != 0, m_colors, corners, c);
    m_bindNormals = normals != 0;
    m_bindTexCoords = texCoords != 0;
    m_bindColors = colors != 0;
    return 1;
}

void GxAtomSet::clear() {
    m_vertices.clear();
    m_indices.clear();
    m_normals.clear();
    m_colors.clear();
    m_texCoords.clear();
    _indicesChanged();
}

unsigned GxAtomSet::copyFrom(const GxAtomSet& o) {
    if (this == &o) return 1;
    GxVec<GxVec3f> v, n, c;
    GxVec<int> i;
    GxVec<GxVec2f> t;
    if (!v.copyFrom(o.m_vertices) || !i.copyFrom(o.m_indices) || !n.copyFrom(o.m_normals) ||
        !c.copyFrom(o.m_colors) || !t.copyFrom(o.m_texCoords))
        return GxErrorState::passOn("GxAtomSet::copyFrom");
    m_vertices.swap(v);
    m_indices.swap(i);
    m_normals.swap(n);
    m_colors.swap(c);
    m_texCoords.swap(t);
    m_bindNormals = o.m_bindNormals;
    m_bindTexCoords = o.m_bindTexCoords;
    m_bindColors = o.m_bindColors;
    _indicesChanged();
    return 1;
}

unsigned GxAtomSet::removeInvalidAtoms() {
    const int size = atomSize();
    // Rounds down to whole atoms, e.g. 8 indices of size 3 give 6; the final setLength then drops
    // the partial tail.
    const int corners = m_indices.length() - m_indices.length() % size;
    int kept = 0;
    for (int a = 0; a < corners; a += size) {
        bool valid = true;
        for (int k = 0; k < size; ++k) valid = valid && m_indices[a + k] >= 0;
        if (!valid) continue;
        for (int k = 0; k < size; ++k) {
            // kept never exceeds a, so writing at kept only overwrites atoms already examined.
            m_indices[kept + k] = m_indices[a + k];
            if (m_bindNormals) m_normals[kept + k] = m_normals[a + k];
            if (m_bindColors) m_colors[kept + k] = m_colors[a + k];
            if (m_bindTexCoords) m_texCoords[kept + k] = m_texCoords[a + k];
        }
        kept += size;
    }
    m_indices.setLength(kept);  // shrinking never allocates
    if (m_bindNormals) m_normals.setLength(kept);
    if (m_bindColors) m_colors.setLength(kept);
    if (m_bindTexCoords) m_texCoords.setLength(kept);
    _indicesChanged();
    return 1;
}

// Swaps two corners together with their bound attributes so per-corner data stays aligned with its
// index; it sends no change notification.
void GxAtomSet::_swapCorners(int a, int b) {
    std::swap(m_indices[a], m_indices[b]);
    if (m_bindNormals) std::swap(m_normals[a], m_normals[b]);
    if (m_bindColors) std::swap(m_colors[a], m_colors[b]);
    if (m_bindTexCoords) std::swap(m_texCoords[a], m_texCoords[b]);
}
