#pragma once
// GxVersion: the version of the toolkit, for code that depends on a toolkit behaviour
// introduced in a given release. This toolkit reports version 5.2: it has every behaviour
// the library asks a version for (bounding-hierarchy ray casts that count crossings).
struct GxVersion {
    static constexpr int kMajor = 5;
    static constexpr int kMinor = 2;
    static int majorVersion() { return kMajor; }
    static int minorVersion() { return kMinor; }
};
