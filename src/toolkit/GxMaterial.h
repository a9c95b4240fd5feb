/*
 * Holds the five material values, each with a fixed default. The setters store values unchanged,
 * and equality compares every field exactly.
 */
#pragma once
// GxMaterial: a surface appearance attribute: ambient, diffuse, specular and emissive
// RGBA colours and a shininess exponent.
#include "toolkit/GxAttribute.h"
#include "toolkit/GxVec4.h"

class GxMaterial : public GxTypeDef<GxMaterial, GxAttribute> {
public:
    static constexpr const char* kTypeName = "GxMaterial";
    static constexpr const char* kTypeGUID = "{6D1B3A40-5C2E-4F7A-9E11-0B7C2D4E8A22}";
    static constexpr bool kHasFactory = true;

    GxMaterial() = default;
    // Only the diffuse colour is given; ambient, specular, emissive and shininess keep their
    // defaults.
    explicit GxMaterial(const GxVec4f& diffuse) : m_diffuse(diffuse) {}

    const GxVec4f& ambient() const { return m_ambient; }
    const GxVec4f& diffuse() const { return m_diffuse; }
    const GxVec4f& specular() const { return m_specular; }
    const GxVec4f& emissive() const { return m_emissive; }
    float shininess() const { return m_shininess; }
    void setAmbient(const GxVec4f& c) { m_ambient = c; }
    void setDiffuse(const GxVec4f& c) { m_diffuse = c; }
    void setSpecular(const GxVec4f& c) { m_specular = c; }
    void setEmissive(const GxVec4f& c) { m_emissive = c; }
    void setShininess(float s) { m_shininess = s; }

    // Exact float comparison, so two materials that differ only by rounding are unequal. State
    // inherited from GxAttribute is not compared.
    bool operator==(const GxMaterial& o) const {
        return m_ambient == o.m_ambient && m_diffuse == o.m_diffuse && m_specular == o.m_specular &&
               m_emissive == o.m_emissive && m_shininess == o.m_shininess;
    }

private:
    // Defaults: dim grey ambient and light grey diffuse, with no specular or emissive colour, all
    // opaque (alpha 1).
    GxVec4f m_ambient{0.2f, 0.2f, 0.2f, 1.0f};
    GxVec4f m_diffuse{0.8f, 0.8f, 0.8f, 1.0f};
    GxVec4f m_specular{0.0f, 0.0f, 0.0f, 1.0f};
    GxVec4f m_emissive{0.0f, 0.0f, 0.0f, 1.0f};
    float m_shininess = 0.0f;
};
