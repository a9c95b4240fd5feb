#pragma once
// GxGUID: a 128-bit type identifier, written "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#include <array>
#include <cstdint>
#include <string>

class GxGUID {
public:
    GxGUID() = default;
    // Parses the braced text form; an unreadable text gives the null GUID (isNull()).
    explicit GxGUID(const char* text);
    static bool parse(const char* text, GxGUID& out);

    bool isNull() const;
    std::string toString() const;
    const std::array<std::uint8_t, 16>& bytes() const { return m_bytes; }

    bool operator==(const GxGUID& o) const { return m_bytes == o.m_bytes; }
    bool operator!=(const GxGUID& o) const { return m_bytes != o.m_bytes; }
    bool operator<(const GxGUID& o) const { return m_bytes < o.m_bytes; }

private:
    std::array<std::uint8_t, 16> m_bytes{};
};
