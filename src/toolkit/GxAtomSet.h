#pragma once
// GxAtomSet: indexed geometry made of fixed-size atoms (GxTriSet: triangles of three
// indices), with optional per-corner normals, colours (RGB) and texture coordinates.
//
// Lists. vertexList holds the positions; indexList holds atomSize() vertex indices per
// atom. A bound attribute list (normalVecList, colorList, texCoordList) runs parallel to
// the index list: entry k belongs to the corner at indexList[k]. An atom whose first
// index is negative is invalid (deleted) and is skipped by every operation;
// removeInvalidAtoms() compacts them away.
//
// Bindings. setBindings(normals, texCoords, colours) switches the attribute lists on or
// off: a list switched on gets one zero entry per corner, a list switched off is freed.
// Code that edits indexList directly keeps the bound lists the same length.
//
// Caveats: the lists are handed out by reference for speed; the set does not check
// indices that callers write. clear() empties the lists and keeps the bindings. Copying
// never throws: a copy constructor that runs out of memory reports it through
// GxErrorState and leaves the copy empty (and _clone then fails); operator= leaves the
// target unchanged.
//
// Related: GxTriSet (triangle operations), GxMappedTriSet (vertex-to-triangle lists).
#include "toolkit/GxTypeDef.h"
#include "toolkit/GxVec.h"
#include "toolkit/GxVec2.h"
#include "toolkit/GxVec3.h"

class GxAtomSet : public GxTypeDef<GxAtomSet, GxBase> {
public:
    static constexpr const char* kTypeName = "GxAtomSet";
    static constexpr const char* kTypeGUID = "{D7505FE7-3176-4815-A4E8-DB8084BA62CE}";
    static constexpr bool kHasFactory = true;

    explicit GxAtomSet(unsigned normals = 0, unsigned texCoords = 0, unsigned colors = 0);
    GxAtomSet(const GxAtomSet& o);
    GxAtomSet& operator=(const GxAtomSet& o);
    ~GxAtomSet() override = default;

    // Indices per atom: 1 here, 3 in a triangle set.
    virtual int atomSize() const { return 1; }
    int numAtoms() const { return m_indices.length() / atomSize(); }
    // Atoms whose indices are all non-negative.
    int numValidAtoms() const;

    GxVec<GxVec3f>& vertexList() { return m_vertices; }
    const GxVec<GxVec3f>& vertexList() const { return m_vertices; }
    GxVec<int>& indexList() { return m_indices; }
    const GxVec<int>& indexList() const { return m_indices; }
    GxVec<GxVec3f>& normalVecList() { return m_normals; }
    const GxVec<GxVec3f>& normalVecList() const { return m_normals; }
    GxVec<GxVec3f>& colorList() { return m_colors; }
    const GxVec<GxVec3f>& colorList() const { return m_colors; }
    GxVec<GxVec2f>& texCoordList() { return m_texCoords; }
    const GxVec<GxVec2f>& texCoordList() const { return m_texCoords; }

    void bindings(unsigned& normals, unsigned& texCoords, unsigned& colors) const;
    // Fails with code 20 when a list cannot be sized; the set is then unchanged.
    unsigned setBindings(unsigned normals, unsigned texCoords, unsigned colors);
    bool hasNormals() const { return m_bindNormals; }
    bool hasTexCoords() const { return m_bindTexCoords; }
    bool hasColors() const { return m_bindColors; }

    bool _copyComplete() const override { return !m_copyFailed; }

    // Empties every list; the bindings stay.
    virtual void clear();
    // Makes this set an exact copy of o (lists and bindings). Code 20 on failure, the
    // set unchanged.
    unsigned copyFrom(const GxAtomSet& o);
    // Removes every atom with a negative index, with its corner attributes; the order of
    // the others is kept. Vertices are not touched.
    unsigned removeInvalidAtoms();

protected:
    // Called after an operation of the set rewrote indexList (subclasses that keep
    // derived topology drop it here).
    virtual void _indicesChanged() {}
    // Swaps the corners at index-list positions a and b with their attributes.
    void _swapCorners(int a, int b);

private:
    GxVec<GxVec3f> m_vertices;
    GxVec<int> m_indices;
    GxVec<GxVec3f> m_normals;
    GxVec<GxVec3f> m_colors;
    GxVec<GxVec2f> m_texCoords;
    bool m_bindNormals = false;
    bool m_bindTexCoords = false;
    bool m_bindColors = false;
    bool m_copyFailed = false;  // set by a copy constructor that ran out of memory
};
