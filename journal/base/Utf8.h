#pragma once

#include <cstddef>
#include <string>

namespace journal {

// The journal's one UTF-8 decoder and encoder. Well-formed means as Unicode defines it: no
// overlong forms, no surrogates, nothing above U+10FFFF.
struct Utf8Sequence {
    char32_t code = 0;
    // The bytes the sequence takes; 0 when the bytes at the start are ill-formed or cut short.
    std::size_t length = 0;
};

Utf8Sequence decodeUtf8(const unsigned char* at, const unsigned char* end) noexcept;

// How many bytes at the start of an ill-formed sequence make one bad sequence: the longest
// start of a well-formed sequence, at least 1. The byte that breaks it begins the next one, so
// that one bad byte never swallows a good character after it.
std::size_t illFormedLength(const unsigned char* at, const unsigned char* end) noexcept;

constexpr std::size_t utf8Length(char32_t code) noexcept
{
    return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
}

// Writes the code point's bytes at out; returns the end of what it wrote.
char* putUtf8(char* out, char32_t code) noexcept;

std::string utf8Of(char32_t code);

} // namespace journal
