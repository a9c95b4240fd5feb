#pragma once
// GxGltfSanitizer: brings vertex attributes and material values into the ranges a glTF
// file allows, where our scene graphs allow more: unit-length normals, colours and
// material factors within 0..1, a shininess exponent the exporter can map to a glossiness
// or roughness within 0..1.
//
// Normals: each is scaled to unit length; a zero or non-finite one is replaced by the
// normalised sum of the normals of the triangles around its vertex (weighted by area),
// and by +z where those have no area either. When no normal of a mesh is usable at all,
// repairNormals() says to leave the attribute out, so that viewers compute flat ones.
#include <assimp/types.h>

#include <vector>

class GxGltfSanitizer {
public:
    // The largest shininess exponent the exporter maps into 0..1.
    static constexpr float kMaxShininess = 1000.0f;

    // Repairs `normals` (one per position) in place; returns false when none was usable
    // (the caller drops the attribute; `normals` is then unchanged). `corners`: three
    // position indices per triangle.
    static bool repairNormals(const std::vector<aiVector3D>& positions,
                              const std::vector<unsigned>& corners,
                              std::vector<aiVector3D>& normals);

    // Each channel clamped to 0..1; a NaN becomes 0.
    static void clampColours(std::vector<aiColor4D>& colours);
    static float unitRange(float v);
    static float shininess(float exponent);  // clamped to 0..kMaxShininess, NaN to 0
};
