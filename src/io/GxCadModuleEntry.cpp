// The entry of the module libgxsimp_cad.so (see GxCadModule): GxCadReader's read, handed
// only to a loader of the same version.
#include "io/GxCadModule.h"
#include "io/GxCadReader.h"

extern "C" __attribute__((visibility("default"))) GxCadModule::ReadFn gxCadModuleEntry(
    int version) {
    return version == GxCadModule::kVersion ? &GxCadReader::readFile : nullptr;
}
