#pragma once
// GxHeaderCheck: refuses model files whose header declares more elements than the file
// can hold, before an importer trusts the counts and allocates for them (a 250-byte file
// declaring two billion vertices would otherwise ask for tens of gigabytes).
//
// Checked by format, told by the extension (any case) or by a signature of the
// format in the first bytes (see effectiveExtension):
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
    // The extension whose checks and reader the file at `path` gets: ".ply", ".x", ".dae" or
    // ".off" when its first bytes carry that format's signature ("ply", "xof ", a COLLADA
    // element, a first word such as "OFF" or "COFF"), its own (lower case) otherwise. The
    // importer picks its reader by content when the extension's reader refuses a file, so a
    // file named for another format must not skip the checks of the one it holds.
    static std::string effectiveExtension(const std::string& path);
};
