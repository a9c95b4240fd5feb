#pragma once
// GxSimpLib: start-up and shut-down of the simplification library.
//
// A host calls init() once before it creates any object of the library and fini() when
// it is done. Both are counted: only the first init and the matching last fini act.
// init starts the toolkit (GxBrepLib, then GxLib), registers every class of the library
// with the type system, and creates the pool of 80-byte blocks from which the convex hull
// engine takes its vertex records; fini undoes this in the same order. Not thread-safe:
// call init and fini from one thread, and not while the library's objects are in use.
#include "toolkit/GxMemBlockPool.h"

class GxSimpLib {
public:
    // Build status reported by status(): the character 'R' (release).
    enum GxBuildStatus { Release = 82 };

    static void init();
    static void fini();

    static const char* version();  // "6.1.1.0"
    static const char* build();  // "51026"
    static int status();  // Release

    // The library's pool of 80-byte blocks (null when the library is not initialised or
    // the pool could not be made).
    static GxMemBlockPool* vertexPool();
    static int initCount();
};
