#pragma once
// Disjoint sets over indices 0 .. n-1 held in a caller's parent array (parent[i] == i for a
// root): gxUnionFindRoot finds a set's root with path halving, gxUnionFindJoin merges two
// sets keeping the lower index as the root, so that a set's root is its first member (the
// point clustering numbers clusters by their first point).

inline int gxUnionFindRoot(int* parent, int i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];  // path halving
        i = parent[i];
    }
    return i;
}

inline void gxUnionFindJoin(int* parent, int a, int b) {
    a = gxUnionFindRoot(parent, a);
    b = gxUnionFindRoot(parent, b);
    if (a < b)
        parent[b] = a;
    else if (b < a)
        parent[a] = b;
}
