// Fuzz harness "import": the tool's file import (GxModelReader) over every format it reads.
// The first byte picks the extension (low four bits) and the callbacks (0x10: a message
// callback, as the tool's verbose mode sets; 0x20: a progress callback that cancels at its
// (byte >> 6)-th call), the other bytes are the file; the seeds are small valid files of
// each format. A read that succeeds is walked whole; a read that fails must leave an error
// behind. As in the tool, a memory budget (2 GiB here) turns a request no machine could
// grant, which a hostile count in a file can make of the importer, into an allocation
// failure.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "GxFuzzInput.h"
#include "GxMemoryBudget.h"
#include "frame/GxSimpLib.h"
#include "io/GxCadModule.h"
#include "io/GxCadReader.h"
#include "io/GxModelReader.h"
#include "toolkit/GxErrorState.h"

namespace {

// The formats the tool reads: the importer's common ones and STEP / IGES.
const char* const kExtensions[] = {".gltf", ".glb", ".obj", ".ply", ".stl",  ".off",
                                   ".dae",  ".fbx", ".3ds", ".x",   ".step", ".iges"};
constexpr int kFormats = sizeof kExtensions / sizeof kExtensions[0];

void dropMessage(const char*, void*) {}

bool countdown(float, const char*, void* data) { return (*static_cast<int*>(data))-- > 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool started = (GxSimpLib::init(), GxMemoryBudget::setLimit(std::size_t(2) << 30),
                                 GxCadModule::install(&GxCadReader::readFile), true);
    (void)started;
    static const std::string folder = gxFuzzWorkFolder("import");
    GxFuzzBytes in(data, size);
    const std::uint8_t choice = in.byte();
    const std::string path = folder + "/input" + kExtensions[(choice & 15) % kFormats];
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        const std::string body = in.rest();
        file.write(body.data(), static_cast<std::streamsize>(body.size()));
    }
    GxErrorState::clear();
    GxModelReader reader;
    if (choice & 0x10) reader.setMessageCB(&dropMessage, nullptr);
    int progressCalls = choice >> 6;
    if (choice & 0x20) reader.setProgressCB(&countdown, &progressCalls);
    GxGroup* out = nullptr;
    const unsigned ok = reader.read(path, out);
    GxAutoPtr<GxGroup> model = GxAutoPtr<GxGroup>::adopt(out);
    if (ok) {
        int nodes = 0, triangles = 0;
        model->statistics(nodes, triangles);
        (void)model->bBox(1);
    } else if (!GxErrorState::hasError()) {
        std::fprintf(stderr, "a failed read recorded no error\n");
        std::abort();
    }
    GxErrorState::clear();
    std::remove(path.c_str());
    return 0;
}
