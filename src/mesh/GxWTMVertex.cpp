/*
 * Stream output for GxWTMVertex returns the stream without writing anything.
 */
#include "mesh/GxWTMVertex.h"

#include <ostream>

std::ostream& operator<<(std::ostream& os, const GxWTMVertex&) { return os; }
