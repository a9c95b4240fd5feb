#pragma once
// GxCadModule: STEP and IGES reading, loaded when the first such file comes.
//
// GxCadReader reads STEP and IGES through OpenCASCADE's data-exchange libraries, some fifty
// shared libraries with their own dependencies. A program that links them pays for loading
// them on every run, whatever file it reads (about 0.1 s and 30 MiB before main on a 2-core
// machine). The tool therefore keeps the reader in a module of its own, libgxsimp_cad.so, and
// loads it on the first STEP or IGES file.
//
// The module is looked for in two places fixed relative to the running program only: beside
// it (the build tree), then in its install prefix's LIBDIR/gxsimp (bin/../lib/gxsimp); never
// through the environment, the library path or the working directory. It takes the toolkit
// from the program that loads it, which must link the toolkit whole and export its symbols
// (the tool does: apps/gxsimp/CMakeLists.txt).
// A program that links GxCadReader itself (tests, fuzzing) installs its read function with
// install() and loads no module.
//
// Errors: no module found, or a module of another version: "STEP and IGES reading needs the
// module libgxsimp_cad.so: ..." with what was tried (code 5).
// @sa GxCadReader, GxModelReader (which reads STEP and IGES files through read())
#include <string>
#include <vector>

class GxGroup;

class GxCadModule {
public:
    using ProgressCB = bool (*)(float fraction, const char* stage, void* data);
    // What GxCadReader::read does: `out` is the root group with one reference; `warnings`
    // gets the skipped parts and faces, one line each.
    using ReadFn = unsigned (*)(const char* path, ProgressCB cb, void* cbData, GxGroup*& out,
                                std::vector<std::string>& warnings);
    // The module's entry, `gxCadModuleEntry`, hands out its ReadFn for this version only.
    using EntryFn = ReadFn (*)(int version);
    static constexpr int kVersion = 1;
    static constexpr const char* kFileName = "libgxsimp_cad.so";

    // Whether `path` names a STEP or IGES file by its extension (any case).
    static bool isCadExtension(const std::string& path);

    // Reads through `read` from now on, instead of the module.
    static void install(ReadFn read);

    // Reads a STEP or IGES file through the installed function, or else the module (loaded
    // once per process and never unloaded: the graphs it builds hold its code).
    static unsigned read(const std::string& path, ProgressCB cb, void* cbData, GxGroup*& out,
                         std::vector<std::string>& warnings);
};
