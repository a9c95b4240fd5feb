#pragma once
// Small rules shared by the model files' readers and writers: how an extension is compared,
// how a message from the importer or exporter is made one line, the host's byte order.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

// The extension of `path` with its dot, lower case ("" when there is none).
inline std::string gxLowerExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Whether `path` names a STEP or IGES file by its extension (any case).
inline bool gxIsCadExtension(const std::string& path) {
    const std::string ext = gxLowerExtension(path);
    return ext == ".step" || ext == ".stp" || ext == ".iges" || ext == ".igs";
}

// `s` on one line: line breaks become spaces, trailing spaces go.
inline std::string gxOneLine(std::string s) {
    std::replace(s.begin(), s.end(), '\n', ' ');
    std::replace(s.begin(), s.end(), '\r', ' ');
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// True on a little-endian host (binary files name their byte order).
inline bool gxHostIsLittleEndian() {
    const std::uint16_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}
