#pragma once
// GxBrepLib: start-up and shut-down of the toolkit's boundary-representation part,
// counted like GxLib. It registers the B-rep types that are present in this build.
class GxBrepLib {
public:
    static void init();
    static void fini();
    static int initCount();
};
