/*
 * Finds, loads and caches the CAD reading function once per process, in a mutex-guarded record
 * that install() can also fill. read() takes the function under the lock and then calls it outside
 * the lock. On first use it loads the module from two folders fixed relative to the executable.
 */
#include "io/GxCadModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <mutex>

#include "io/GxIoText.h"
#include "toolkit/GxErrorState.h"

#ifndef GXSIMP_CAD_MODULE_FROM_BIN
// The path is relative to the executable's folder; a build can define another.
#define GXSIMP_CAD_MODULE_FROM_BIN "../lib/gxsimp"
#endif

namespace {

const char* const kClass = "GxCadModule";

struct Loaded {
    std::mutex mutex;
    GxCadModule::ReadFn read = nullptr;
    // Set after the first attempt, whether it succeeded or not, so a missing module is looked for
    // only once and later reads fail at once with the same reason.
    bool tried = false;
    std::string failure;  // why the module could not be loaded
};

Loaded& loaded() {
    static Loaded l;
    return l;
}

std::string programFolder() {
    char buffer[PATH_MAX];
    // readlink writes no terminating NUL, so the string is built from the n bytes it reports.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return std::string();
    return std::filesystem::path(std::string(buffer, static_cast<size_t>(n)))
        .parent_path()
        .string();
}

// The module's read function from `file`, or null with the reason added to `failure`.
GxCadModule::ReadFn openModule(const std::string& file, std::string& failure) {
    if (!std::filesystem::exists(file)) {  // the usual case, told plainly
        failure += "; " + file + ": not there";
        return nullptr;
    }
    // RTLD_NOW resolves every symbol while loading, so a module missing toolkit symbols fails here
    // rather than during a read.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        failure += "; " + file + ": " + gxOneLine(dlerror());
        return nullptr;
    }
    auto entry = reinterpret_cast<GxCadModule::EntryFn>(dlsym(handle, "gxCadModuleEntry"));
    GxCadModule::ReadFn read = entry ? entry(GxCadModule::kVersion) : nullptr;
    if (!read) {
        failure += "; " + file + ": not a module of this version";
        dlclose(handle);
    }
    return read;  // kept loaded for the life of the process
}

void loadModule(Loaded& l) {
    l.tried = true;
    const std::string program = programFolder();
    if (program.empty()) {
        l.failure = "; the program's own folder (unknown)";
        return;
    }
    // With the program in /opt/x/bin, this tries /opt/x/bin/libgxsimp_cad.so and then
    // /opt/x/lib/gxsimp/libgxsimp_cad.so, after lexically_normal folds the "..".
    for (const std::string& folder : {program, program + "/" + GXSIMP_CAD_MODULE_FROM_BIN}) {
        const std::filesystem::path file = std::filesystem::path(folder) / GxCadModule::kFileName;
        l.read = openModule(file.lexically_normal().string(), l.failure);
        if (l.read) return;
    }
}

}  // namespace

bool GxCadModule::isCadExtension(const std::string& path) { return gxIsCadExtension(path); }

void GxCadModule::install(ReadFn read) {
    Loaded& l = loaded();
    std::lock_guard<std::mutex> lock(l.mutex);
    l.read = read;
    l.tried = true;
}

unsigned GxCadModule::read(const std::string& path, ProgressCB cb, void* cbData, GxGroup*& out,
                           std::vector<std::string>& warnings) {
    out = nullptr;
    warnings.clear();
    ReadFn read = nullptr;
    {
        Loaded& l = loaded();
        std::lock_guard<std::mutex> lock(l.mutex);
        if (!l.tried) loadModule(l);
        read = l.read;
        if (!read)
            return GxErrorState::fail(kClass, "read",
                                      "cannot read '" + path +
                                          "': STEP and IGES reading needs the module " + kFileName +
                                          ", tried" + l.failure.substr(1),
                                      5);
    }
    // The lock is released before reading, so reads on several threads run concurrently.
    return read(path.c_str(), cb, cbData, out, warnings);
}
