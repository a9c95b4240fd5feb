/*
 * Stream output for GxWTMTriangle returns the stream without writing anything.
 */
#include "mesh/GxWTMTriangle.h"

#include <ostream>

std::ostream& operator<<(std::ostream& os, const GxWTMTriangle&) { return os; }
