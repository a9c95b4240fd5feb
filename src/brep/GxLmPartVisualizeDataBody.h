#pragma once
// GxLmPartVisualizeDataBody: the data body GxLmPartVisualize hands to its node iterator
// while it looks for part nodes: the visualizer (for its LOD-selection callback and the
// lists it fills) and the path from the input to the node being visited.
//
// Related: GxLmPartVisualize, GxStackNodeIter.
#include "toolkit/GxPath.h"
#include "toolkit/GxRefCountedBody.h"

class GxLmPartVisualize;

class GxLmPartVisualizeDataBody : public GxRefCountedBody {
public:
    explicit GxLmPartVisualizeDataBody(GxLmPartVisualize* owner) : owner(owner) {}

    GxLmPartVisualize* owner;
    GxPath path;
};
