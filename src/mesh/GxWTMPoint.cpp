#include "mesh/GxWTMPoint.h"

#include <ostream>

void GxWTMPoint::clear() {
    position = GxVec3f();
    for (AttrList& list : avAttr) list.freeAll();
}

bool GxWTMPoint::operator==(const GxWTMPoint& o) const {
    if (position != o.position) return false;
    for (int a = 0; a < kAttrTypes; ++a)
        if (avAttr[a] != o.avAttr[a]) return false;
    return true;
}

std::ostream& operator<<(std::ostream& os, const GxWTMPoint&) { return os; }
