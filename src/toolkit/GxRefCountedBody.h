#pragma once
// GxRefCountedBody: base of reference-counted data bodies that traversals carry from one
// callback to the next (see GxNodeIter). Bodies are plain reference-counted objects, not
// registered types.
#include "toolkit/GxRefCounted.h"

class GxRefCountedBody : public GxRefCounted {
public:
    GxRefCountedBody() = default;
};
