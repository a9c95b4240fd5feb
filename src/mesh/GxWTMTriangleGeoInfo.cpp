/*
 * Stream output for GxWTMTriangleGeoInfo returns the stream without writing anything.
 */
#include "mesh/GxWTMTriangleGeoInfo.h"

#include <ostream>

std::ostream& operator<<(std::ostream& os, const GxWTMTriangleGeoInfo&) { return os; }
