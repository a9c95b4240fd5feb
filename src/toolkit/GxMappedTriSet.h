#pragma once
// GxMappedTriSet: a GxTriSet that also keeps, for every vertex, the sorted list of the
// triangles that use it, so that the triangles around a vertex or across an edge are
// found in time proportional to the vertex's degree.
//
// buildVertPrims() makes the lists from the current index list: every valid triangle
// (first index not negative, all indices in range) is entered once in the list of each
// of its distinct vertices. getVertPrimsList() hands out the lists for code that edits
// the mesh in place and keeps them in step itself (replacing a vertex of a triangle,
// adding a vertex or a triangle). findNeighbors(t, a, b, list) gives the other valid
// triangles that contain both vertices a and b, in ascending order; a caller that only
// needs to tell none, one or several apart gives a limit and the walk stops there, so that
// an edge shared by thousands of triangles costs each of them a few steps, not thousands.
//
// Caveats: the set's own operations that rewrite the index list (import, collocate,
// invalidateDegenerateAtoms, removeInvalidAtoms, clear, copying) drop the lists; build
// them again before asking. findNeighbors reads each candidate's current indices, so a
// list that still names a triangle which no longer uses the vertex does no harm.
//
// Related: GxTriSet, GxOrderedVec.
#include "toolkit/GxOrderedVec.h"
#include "toolkit/GxTriSet.h"

class GxMappedTriSet : public GxTypeDef<GxMappedTriSet, GxTriSet> {
public:
    static constexpr const char* kTypeName = "GxMappedTriSet";
    static constexpr const char* kTypeGUID = "{F53D7DEC-FD7E-4E7C-A8C8-FF387C820C50}";
    static constexpr bool kHasFactory = true;

    using VertPrimsList = GxVec<GxOrderedVec<int>>;

    explicit GxMappedTriSet(unsigned normals = 0, unsigned texCoords = 0, unsigned colors = 0)
        : GxTypeDef(normals, texCoords, colors) {}
    // Copies the triangle set; the vertex-to-triangle lists are not built in the copy.
    GxMappedTriSet(const GxMappedTriSet& o) : GxTypeDef(o) {}
    GxMappedTriSet& operator=(const GxMappedTriSet& o) {
        GxTriSet::operator=(o);
        return *this;
    }

    // Code 20 when memory runs out (the lists are then not built).
    unsigned buildVertPrims();
    bool vertPrimsBuilt() const { return m_built; }
    // Sets `list` to the set's lists; fails (code 1) when they are not built.
    unsigned getVertPrimsList(VertPrimsList*& list);
    // The valid triangles other than t that contain vertices a and b (the first maxCount
    // of them when maxCount > 0). Code 1 when the lists are not built or a or b is not a
    // vertex; code 20 when `list` cannot grow.
    unsigned findNeighbors(int t, int a, int b, GxVec<int>& list, int maxCount = 0) const;

protected:
    void _indicesChanged() override;

private:
    bool _triangleUses(int t, int v) const;

    VertPrimsList m_vertPrims;
    bool m_built = false;
};
