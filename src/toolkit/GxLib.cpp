#include "toolkit/GxLib.h"

#include "toolkit/GxBase.h"

namespace {
int g_count = 0;

// The toolkit's registered classes, parents before children.
void constructTypes() { GxBase::constructType(); }

// Children before parents, so that no record outlives its parent's.
void destructTypes() { GxBase::destructType(); }
}  // namespace

void GxLib::init() {
    if (++g_count < 2) constructTypes();
}

void GxLib::fini() {
    if (--g_count < 1) destructTypes();
}

int GxLib::initCount() { return g_count; }
