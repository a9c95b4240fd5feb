#pragma once
// GxBrepLib: start-up and shut-down of the toolkit's boundary-representation part,
// counted like GxLib. The first init registers the B-rep types (GxBrep, its curves and
// surfaces, the tessellator, the second view GxRQBrep, the kernel and source interfaces);
// the matching last fini unregisters them. Kernels built on these (gxbrep) register their
// own types on top.
class GxBrepLib {
public:
    static void init();
    static void fini();
    static int initCount();
};
