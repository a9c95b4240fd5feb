#pragma once
// GxLib: start-up and shut-down of the toolkit. init() registers the toolkit's own types
// with the type system, fini() removes them; both are counted, so only the first init
// and the last fini act.
class GxLib {
public:
    static void init();
    static void fini();
    static int initCount();
};
