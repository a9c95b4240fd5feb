#pragma once
// GxBenchJsArrays: reads the triangle meshes that JavaScript and JSON model packages hold as
// text: an array "positions" ([[x, y, z], ...] or flat x, y, z, ...) and an array "cells"
// ([[a, b, c], ...] or flat triangles), written as `key: [`, `key = [` or `"key": [`
// anywhere in the text, as the bunny and teapot packages do. Cells of more than three
// corners are split into fans.
//
// Caveats: only these two arrays are read; arrays nested more than two deep, rows that mix
// numbers and arrays, and positions that are not triples are refused. Indices are not
// checked against the vertex count here (GxBenchMesh does that).
//
// Related: GxBenchMesh (loadJsArrays, parseJsArrays).
#include <string>
#include <string_view>
#include <vector>

class GxBenchJsArrays {
public:
    // Fills positions (x, y, z per vertex) and indices (three per triangle); false with
    // `why` set when the text holds no such arrays or they are malformed.
    static bool parse(std::string_view text, std::vector<float>& positions,
                      std::vector<int>& indices, std::string& why);
};
