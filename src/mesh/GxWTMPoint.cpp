/*
 * Clearing and exact equality act on the position alone, and printing writes nothing.
 */
#include "mesh/GxWTMPoint.h"

#include <ostream>

void GxWTMPoint::clear() { position = GxVec3f(); }

bool GxWTMPoint::operator==(const GxWTMPoint& o) const { return position == o.position; }

std::ostream& operator<<(std::ostream& os, const GxWTMPoint&) { return os; }
