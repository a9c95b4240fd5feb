#pragma once
// GxCollocateSimplifier: simplifies a subtree by merging vertices that lie close together.
//
// apply(in, out) joins the triangles of every shape below `in`, in world coordinates, into
// one working GxMappedTriSet, welds it with the toolkit's collocation at a merge distance of
// collocationRatio times the diagonal of the model's world box (leaf size 8), and
// drops the triangles whose corners merged. When any shape carried normals, normals are
// regenerated on the welded set with the crease angle. The set is then split back into one
// GxTriStripSet per shape that kept a triangle, in the shape's own frame, dressed with the
// attributes found along the shape's path; each kept triangle is one strip of three
// vertices, binding per vertex the normals, colours and texture coordinates its shape had.
//
// World box: for each shape, the transforms of its path above the shape (the shape's own
// excluded) applied to the shape's box with its own transforms (bBox(1)); so the box is
// the true world box of the shapes.
//
// Frames: positions go back by the inverse of the shape's world transform, normals by its
// transpose (renormalised when the transform scales). Under a mirroring transform the
// triangles come back with their original winding, so normals and winding still agree.
//
// Result: null (and success) when every triangle collapsed; the shape itself when one shape
// survives; otherwise a new group holding the shapes in input order. The result is stamped
// with gxPropSimpName "GxCollocateSimplifier" and gxPropSimpParams
// "collocation ratio=R:crease angle=A:LOD selection ratio=L".
//
// Shapes: a shape is taken when it yields a triangle iterator (or the shape callback gives
// one for a shape without) and the shape callback, which is asked once per shape, returns
// true; other shapes (lines, points, shapes the callback refuses) are left out of the result.
//
// Merge rule: clusters form around seeds without chaining (GxTriSet::SeedRule, see
// GxGridCollocation): vertices are taken in order, a vertex not yet merged becomes a seed
// and gathers every free vertex within the merge distance of it, and the cluster keeps the
// seed's position. So no vertex moves farther than the merge distance, a cluster's
// diameter is at most twice that distance, and the triangle count falls smoothly as the
// ratio grows. Two vertices closer than the merge distance can stay apart when different
// seeds took them. With ratio 0 only coincident vertices merge. Where a region thinner than
// the merge distance hangs on a surviving piece (a strand or fin of a scan), a cluster whose
// triangles would all collapse keeps one of them unchanged (GxClusterRescue), so every
// vertex of a surviving piece stays within the merge distance of the result; a piece that
// collapses completely (a shape smaller than the distance, everything at ratio 1) still
// vanishes.
//
// Caveats: a singular transform on a path fails with "!bSingular". Errors report under
// "GxCollocateSimplifier".
//
// Related: GxTargetCollocateSimplifier (searches the ratio for a triangle target),
// GxTriSet::collocate, GxGridCollocation.
#include <memory>
#include <vector>

#include "toolkit/GxGroup.h"
#include "toolkit/GxMappedTriSet.h"
#include "toolkit/GxSimplifier.h"
#include "toolkit/GxTriStripSet.h"

class GxCollocateSimplifier : public GxTypeDef<GxCollocateSimplifier, GxSimplifier> {
public:
    static constexpr const char* kTypeName = "GxCollocateSimplifier";
    static constexpr const char* kTypeGUID = "{10DD1007-2AC8-11D1-9B6B-0080C7BB5997}";
    static constexpr bool kHasFactory = true;

    // Leaf size handed to the collocation (the seed rule only checks it).
    static constexpr int kLeafSize = 8;

    GxCollocateSimplifier() = default;
    // Copies the parameters and the per-shape working state (not the base's callbacks).
    GxCollocateSimplifier(const GxCollocateSimplifier& o);
    GxCollocateSimplifier& operator=(const GxCollocateSimplifier& o);
    ~GxCollocateSimplifier() override = default;

    unsigned apply(const GxNode& in, GxNode*& out) override;
    // Transforms along the paths are consumed: element 0 is the GxXform type.
    unsigned attrTypes(GxPtrVec<const GxType>& types) const override;

    // Degrees, 0 to 360 inclusive (default 30): edges sharper than this keep hard normals.
    unsigned setCreaseAngle(float angle);
    float creaseAngle() const { return _fCreaseAngle; }
    // Merge distance as a fraction of the world box diagonal, 0 to 1 inclusive (default 0:
    // only coincident vertices merge).
    unsigned setCollocationRatio(float epsilon);
    float collocationRatio() const { return _fCollocationRatio; }

    // False when a copy ran out of memory taking the working state (the copy then fails).
    bool _copyComplete() const override { return _copyOk && GxSimplifier::_copyComplete(); }

protected:
    // Fills the main shape from the included shapes, in world coordinates.
    unsigned buildShape();
    // Builds one strip set per shape that kept a triangle and adds it to the result root.
    unsigned splitUpShapes();

private:
    // Per included shape: the strip set of its kept triangles, in its own frame (null when
    // none was kept).
    unsigned _splitShape(int shape, GxAutoPtr<GxTriStripSet>& result);
    // The world box of the collected shapes.
    GxBox3f _worldBox() const;
    // Takes the triangle iterator (and the callback's verdict) of each shape.
    unsigned _takeIterators();
    unsigned _stamp(GxNode& result) const;
    // Drops the references apply holds (result root, main shape, shapes, paths, iterators).
    void _releaseObjects();
    void _resetWorkingState();

    float _fCreaseAngle = 30.0f;
    float _fCollocationRatio = 0.0f;

    // Working state, rebuilt by each apply.
    GxAutoPtr<GxGroup> _pSimpRoot;
    GxAutoPtr<GxMappedTriSet> _pMainShape;
    GxAutoPtrVec<GxShape> _shapes;
    GxVec<GxPath> _paths;
    // Per shape during apply; null for shapes left out.
    std::vector<std::unique_ptr<GxTriIter>> _iterators;
    // Per shape: 1 when included.
    GxIVec<int> _vbSimplifiable;
    // Per shape its start in the main index list, then the end.
    GxIVec<int> _primStarts;
    // Per shape whether it binds each attribute; sized only when some shape binds it.
    GxIVec<int> _normalBindings, _colorBindings, _texBindings;
    unsigned _bHasNormals = 0, _bHasColors = 0, _bHasTexCoords = 0;
    bool _copyOk = true;
};
