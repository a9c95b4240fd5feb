// Defines one zero-initialised global int with external linkage.
int gx_test_support_anchor = 0;
