/*
 * Pulls a triangle mesh out of text by finding the arrays after the keys "positions" and "cells",
 * parsing each as flat numbers or one level of rows, and checking their shapes. Positions must
 * form triples. Flat cells must come in threes and are used as they are, while each nested cell
 * row of n corners becomes n-2 fan triangles. Every failure sets why.
 */
#include "GxBenchJsArrays.h"

#include <algorithm>
#include <charconv>

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool isIdentifierChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$';
}

// Position of the '[' opening the value of property `key` ("key: [", "key = [",
// "\"key\": ["), or npos.
std::size_t findArrayOf(std::string_view text, std::string_view key) {
    for (std::size_t at = text.find(key); at != std::string_view::npos;
         at = text.find(key, at + 1)) {
        // A key preceded by a letter, digit, '_' or '$' is the tail of a longer name such as
        // "vertexcells", so it is skipped.
        if (at > 0 && isIdentifierChar(text[at - 1])) continue;
        std::size_t p = at + key.size();
        // Steps over the closing quote of the "\"key\": [" form.
        if (p < text.size() && (text[p] == '"' || text[p] == '\'')) ++p;
        while (p < text.size() && isSpace(text[p])) ++p;
        // When the key is not followed by ':' or '=', the search goes on to its next occurrence.
        if (p >= text.size() || (text[p] != ':' && text[p] != '=')) continue;
        ++p;
        while (p < text.size() && isSpace(text[p])) ++p;
        if (p < text.size() && text[p] == '[') return p;
    }
    return std::string_view::npos;
}

// Parses "[n, n, ...]" or "[[n, n, ...], ...]" starting at text[at] == '['. Values go to
// `values` in order; for the nested form, rowLengths gets each inner array's length.
template <class T>
bool parseNumberArray(std::string_view text, std::size_t at, std::vector<T>& values,
                      std::vector<int>& rowLengths, std::string& why) {
    const char* p = text.data() + at + 1;
    const char* end = text.data() + text.size();
    bool nested = false, flat = false, inRow = false, closed = false;
    std::size_t rowStart = 0;
    // Commas and whitespace are skipped alike, so "[1,,2]" reads as two values. Text after the
    // outer ']' is not read.
    while (p < end && !closed) {
        const char c = *p;
        if (isSpace(c) || c == ',') {
            ++p;
        } else if (c == '[') {
            // A '[' inside a row would open a third level.
            if (inRow) {
                why = "arrays nested more than two deep";
                return false;
            }
            inRow = nested = true;
            rowStart = values.size();
            ++p;
        } else if (c == ']') {
            ++p;
            // A ']' inside a row records that row's length, and outside a row it closes the whole
            // array. For "[[1,2,3],[4,5]]", values gets 1 to 5 and rowLengths gets {3, 2}.
            if (inRow)
                rowLengths.push_back(static_cast<int>(values.size() - rowStart));
            else
                closed = true;
            inRow = false;
        } else {
            T value;
            const auto result = std::from_chars(p, end, value);
            if (result.ec != std::errc()) {
                why = "bad number near offset " + std::to_string(p - text.data());
                return false;
            }
            // flat marks a number that sits directly in the outer array.
            flat = flat || !inRow;
            values.push_back(value);
            p = result.ptr;
        }
    }
    if (!closed) {
        why = "unterminated array";
        return false;
    }
    if (nested && flat) {
        why = "array mixes numbers and arrays";
        return false;
    }
    return true;
}

}  // namespace

bool GxBenchJsArrays::parse(std::string_view text, std::vector<float>& positions,
                            std::vector<int>& indices, std::string& why) {
    positions.clear();
    indices.clear();
    const std::size_t positionsAt = findArrayOf(text, "positions");
    const std::size_t cellsAt = findArrayOf(text, "cells");
    if (positionsAt == std::string_view::npos || cellsAt == std::string_view::npos) {
        why = "no 'positions' and 'cells' arrays";
        return false;
    }
    std::vector<int> positionRows, cellRows, cells;
    if (!parseNumberArray(text, positionsAt, positions, positionRows, why) ||
        !parseNumberArray(text, cellsAt, cells, cellRows, why))
        return false;
    // Nested positions must have rows of exactly three, while flat ones only need a count that is
    // a multiple of three.
    if (positions.size() % 3 != 0 ||
        std::any_of(positionRows.begin(), positionRows.end(), [](int n) { return n != 3; })) {
        why = "positions are not triples";
        return false;
    }
    if (cellRows.empty()) {
        if (cells.size() % 3 != 0) {
            why = "flat cells are not triangles";
            return false;
        }
        indices = std::move(cells);
        return true;
    }
    indices.reserve(cells.size());
    std::size_t start = 0;
    for (int n : cellRows) {
        // Fans around the row's first corner, so a row [a, b, c, d] gives (a, b, c) and (a, c, d).
        // Rows of fewer than three corners give no triangles but still advance start.
        for (int i = 1; i + 1 < n; ++i) {
            indices.push_back(cells[start]);
            indices.push_back(cells[start + i]);
            indices.push_back(cells[start + i + 1]);
        }
        start += static_cast<std::size_t>(n);
    }
    return true;
}
