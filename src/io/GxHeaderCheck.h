#pragma once
// GxHeaderCheck: refuses model files whose header declares more elements than the file
// can hold, before an importer trusts the counts and allocates for them (a 250-byte file
// declaring two billion vertices would otherwise ask for tens of gigabytes).
//
// Checked by extension (any case):
//  - .off: the vertex and face counts after the optional "OFF" keyword line against the
//    bytes that follow (a vertex is three numbers, at least six bytes with separators; a
//    face at least two), then every face line: a vertex count and that many indices of
//    declared vertices (the importer reads out of bounds on a face line that breaks this);
//  - .stl: a file that is not text ("solid ...") is binary: 84 header bytes and 50 bytes
//    per triangle of the count at offset 80, which must match the file's size exactly.
//  - .dae (COLLADA): every count="N" attribute against the file's size (each counted
//    value takes a byte at least);
//  - .x (DirectX text): the counts that open its lists (an integer and ';' after '{' or
//    after the ";;" closing the list before), each item taking two bytes at least.
// PLY files are checked by GxPlyReader itself. Other files pass unchecked (the importer
// checks some, such as AC3D and IRRMESH, itself); a memory budget in the application is
// the backstop for the rest.
//
// A refusal (class GxHeaderCheck, code 1) says "cannot read 'PATH': REASON".
#include <string>

class GxHeaderCheck {
public:
    // Non-zero when `path` is not a checked format or its counts fit its size.
    static unsigned check(const std::string& path);
};
