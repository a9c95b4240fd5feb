/*
 * Converts a GUID between its 16 bytes and the braced hex text.
 */
#include "toolkit/GxGUID.h"

#include <cctype>
#include <cstdio>

namespace {
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    // Upper- and lower-case hex digits are both accepted.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
}  // namespace

GxGUID::GxGUID(const char* text) {
    if (!parse(text, *this)) m_bytes.fill(0);
}

bool GxGUID::parse(const char* text, GxGUID& out) {
    // Layout: {8-4-4-4-12}; dashes after hex digits 8, 12, 16, 20.
    static const char kPattern[] = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
    if (!text) return false;
    std::array<std::uint8_t, 16> bytes{};
    int nibble = 0;
    for (int i = 0; kPattern[i]; ++i) {
        const char c = text[i];
        // A text shorter than the pattern ends here, before reading past its terminator.
        if (!c) return false;
        if (kPattern[i] != 'X') {
            if (c != kPattern[i]) return false;
            continue;
        }
        const int v = hexValue(c);
        if (v < 0) return false;
        // Two digits fill a byte, the first in the high nibble.
        bytes[nibble / 2] =
            static_cast<std::uint8_t>(bytes[nibble / 2] | (nibble % 2 ? v : v << 4));
        ++nibble;
    }
    // The text must end right after the closing brace; trailing characters make it unreadable.
    if (text[sizeof(kPattern) - 1] != '\0') return false;
    // `out` is written only on success, so a failed parse leaves it as it was.
    out.m_bytes = bytes;
    return true;
}

bool GxGUID::isNull() const {
    for (auto b : m_bytes)
        if (b) return false;
    return true;
}

std::string GxGUID::toString() const {
    char buf[40];
    const auto& b = m_bytes;
    // Always prints upper-case digits.
    std::snprintf(buf, sizeof buf,
                  "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return buf;
}
