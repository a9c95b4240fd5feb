#pragma once
// GxModelSummary: what `gxsimp info` prints about a scene graph.
//
// One walk over the graph counts the distinct nodes, groups and shapes (a node shared by
// several parents counts once), the triangles as placed (a shared shape counts at each
// place) and in distinct shapes, the distinct materials, and takes the bounding box of the
// root (its own transforms applied). LOD nodes count their finest level. print() writes
// the figures and a short tree (at most `maxTreeLines` lines; a shared node is expanded
// at its first place only).
//
// Related: GxModelReader, GxNode::bBox.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "toolkit/GxBox3f.h"
#include "toolkit/GxMaterial.h"
#include "toolkit/GxNode.h"

class GxModelSummary {
public:
    explicit GxModelSummary(const GxNode& root);

    int nodes() const { return static_cast<int>(m_seen.size()); }
    int groups() const { return m_groups; }
    int shapes() const { return m_shapes; }
    long placedTriangles() const { return m_placedTriangles; }
    long distinctTriangles() const { return m_distinctTriangles; }
    const std::vector<const GxMaterial*>& materials() const { return m_materials; }
    const GxBox3f& box() const { return m_box; }

    void print(std::FILE* out, int maxTreeLines = 40) const;

private:
    void visit(const GxNode& node, std::set<const GxNode*>& onPath);
    void printTree(std::FILE* out, const GxNode& node, int depth, int& lines, int maxLines,
                   std::set<const GxNode*>& expanded) const;
    std::string describe(const GxNode& node) const;
    int materialNumber(const GxMaterial* m) const;

    const GxNode& m_root;
    std::set<const GxNode*> m_seen;
    int m_groups = 0;
    int m_shapes = 0;
    long m_placedTriangles = 0;
    long m_distinctTriangles = 0;
    std::vector<const GxMaterial*> m_materials;
    GxBox3f m_box;
};
