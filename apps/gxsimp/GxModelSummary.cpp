/*
 * Gathers the figures for a scene-graph summary in one recursive walk from the constructor, then
 * prints them with a bounded tree listing. visit keeps two sets: onPath holds the current chain of
 * ancestors and stops cycles, while m_seen holds every node met. Distinct counts and materials are
 * therefore taken once, and placed triangles at every place. Materials are numbered by first
 * appearance in that walk, and describe and printTree reuse those numbers. The summary keeps a
 * reference to the root, so the graph must outlive it.
 */
#include "GxModelSummary.h"

#include <algorithm>

#include "toolkit/GxVertexShape.h"

namespace {

// LOD nodes are followed into their first child only; other nodes into all children.
int visitedChildren(const GxNode& node) {
    const int n = node.numChildren();
    return (node.flags() & GxNode::LODFlag) ? std::min(n, 1) : n;
}

int triangleCount(const GxNode& node) {
    return (node.flags() & GxNode::ShapeFlag) ? static_cast<const GxShape&>(node).numTriangles()
                                              : 0;
}

}  // namespace

GxModelSummary::GxModelSummary(const GxNode& root) : m_root(root) {
    std::set<const GxNode*> onPath;
    visit(root, onPath);
    m_box = root.bBox(1);
}

void GxModelSummary::visit(const GxNode& node, std::set<const GxNode*>& onPath) {
    // onPath holds only ancestors and is erased on return, so a node reached again by another
    // branch is still walked; only a node that is its own ancestor stops here.
    if (!onPath.insert(&node).second) return;  // a cycle: do not loop
    // Added before the m_seen test: a 100-triangle shape under two parents adds 200 here but only
    // 100 to m_distinctTriangles.
    m_placedTriangles += triangleCount(node);
    if (m_seen.insert(&node).second) {
        if (node.flags() & GxNode::ShapeFlag) {
            ++m_shapes;
            m_distinctTriangles += triangleCount(node);
        } else if (node.numChildren() > 0) {
            ++m_groups;
        }
        for (int i = 0; i < node.numAttributes(); ++i)
            if (node.attribute(i)->isOfType(GxMaterial::classTypeID())) {
                const auto* m = static_cast<const GxMaterial*>(node.attribute(i));
                // The linear search keeps first-seen order, and that order gives the material
                // numbers.
                if (std::find(m_materials.begin(), m_materials.end(), m) == m_materials.end())
                    m_materials.push_back(m);
            }
    }
    for (int i = 0; i < visitedChildren(node); ++i)
        if (const GxNode* c = node.child(i)) visit(*c, onPath);
    onPath.erase(&node);
}

int GxModelSummary::materialNumber(const GxMaterial* m) const {
    auto it = std::find(m_materials.begin(), m_materials.end(), m);
    // Numbers are 1-based; 0 means the material was not collected by visit.
    return it == m_materials.end() ? 0 : static_cast<int>(it - m_materials.begin()) + 1;
}

std::string GxModelSummary::describe(const GxNode& node) const {
    std::string line = node.type().name();
    if (!node.name().empty()) line += " \"" + node.name() + "\"";
    if (node.flags() & GxNode::ShapeFlag)
        line += ", " + std::to_string(triangleCount(node)) + " triangles";
    if (node.isOfType(GxVertexShape::classTypeID())) {
        const auto& shape = static_cast<const GxVertexShape&>(node);
        if (shape.normalBinding() != GxVertexShape::NoBind) line += ", normals";
        if (shape.colorBinding() != GxVertexShape::NoBind) line += ", colours";
        if (shape.texCoordBinding() != GxVertexShape::NoBind) line += ", texture coordinates";
    }
    if (!node.localMatrix().isIdentity()) line += ", transform";
    for (int i = 0; i < node.numAttributes(); ++i)
        if (node.attribute(i)->isOfType(GxMaterial::classTypeID()))
            line +=
                ", material #" +
                std::to_string(materialNumber(static_cast<const GxMaterial*>(node.attribute(i))));
    if (node.numParents() > 1)
        line += ", shared by " + std::to_string(node.numParents()) + " parents";
    return line;
}

void GxModelSummary::printTree(std::FILE* out, const GxNode& node, int depth, int& lines,
                               int maxLines, std::set<const GxNode*>& expanded) const {
    // Once maxLines lines are out, one marker line is printed and lines moves past the limit, so
    // every later call returns at the next test; with 40, the 41st node prints the marker instead
    // of itself.
    if (lines == maxLines) {
        std::fprintf(out, "    ... (more nodes not shown)\n");
        ++lines;
    }
    if (lines > maxLines) return;
    // %*s with an empty string pads 2 * depth spaces.
    std::fprintf(out, "    %*s%s\n", 2 * depth, "", describe(node).c_str());
    ++lines;
    // A node already in expanded is printed again as a line but its children are not, which also
    // ends cycles.
    if (!expanded.insert(&node).second) return;  // shown in full at its first place
    for (int i = 0; i < visitedChildren(node); ++i)
        if (const GxNode* c = node.child(i))
            printTree(out, *c, depth + 1, lines, maxLines, expanded);
}

void GxModelSummary::print(std::FILE* out, int maxTreeLines) const {
    std::fprintf(out, "  nodes        %d (%d groups, %d shapes)\n", nodes(), m_groups, m_shapes);
    std::fprintf(out, "  triangles    %ld", m_placedTriangles);
    // The distinct figure is shown only when shared shapes make it differ.
    if (m_placedTriangles != m_distinctTriangles)
        std::fprintf(out, " (%ld in distinct shapes)", m_distinctTriangles);
    std::fprintf(out, "\n");
    if (m_box.isValid()) {
        const GxVec3f& lo = m_box.min();
        const GxVec3f& hi = m_box.max();
        const GxVec3f size = m_box.size();
        std::fprintf(out, "  bounding box (%g, %g, %g) - (%g, %g, %g), size %g x %g x %g\n", lo[0],
                     lo[1], lo[2], hi[0], hi[1], hi[2], size[0], size[1], size[2]);
    } else {
        std::fprintf(out, "  bounding box empty\n");
    }
    std::fprintf(out, "  materials    %zu\n", m_materials.size());
    for (std::size_t i = 0; i < m_materials.size(); ++i) {
        const GxMaterial& m = *m_materials[i];
        const GxVec4f& d = m.diffuse();
        const GxVec4f& e = m.emissive();
        std::fprintf(out,
                     "    #%zu diffuse (%.3g, %.3g, %.3g, %.3g), emissive (%.3g, %.3g, %.3g), "
                     "shininess %g\n",
                     i + 1, d[0], d[1], d[2], d[3], e[0], e[1], e[2], m.shininess());
    }
    std::fprintf(out, "  tree\n");
    int lines = 0;
    std::set<const GxNode*> expanded;
    printTree(out, m_root, 0, lines, maxTreeLines, expanded);
}
