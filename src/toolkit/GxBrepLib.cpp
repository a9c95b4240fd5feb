#include "toolkit/GxBrepLib.h"

namespace {
int g_count = 0;
}

// The boundary-representation kernel registers its types here as they are added; this
// build has none yet, so the calls only count.
void GxBrepLib::init() { ++g_count; }

void GxBrepLib::fini() { --g_count; }

int GxBrepLib::initCount() { return g_count; }
