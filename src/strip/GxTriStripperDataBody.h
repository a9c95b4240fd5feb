#pragma once
// GxTriStripperDataBody: the data body GxTriStripper hands to its node iterator: the
// shapes met during the walk, in the order met (a shape under several parents appears
// once per visit; the stripper sorts the list by address and drops repeats afterwards).
//
// Related: GxTriStripper, GxTriStripperShapePtr, GxNodeIter.
#include "strip/GxTriStripperShapePtr.h"
#include "toolkit/GxRefCountedBody.h"
#include "toolkit/GxVec.h"

class GxTriStripperDataBody : public GxRefCountedBody {
public:
    GxVec<GxTriStripperShapePtr> shapes;
};
