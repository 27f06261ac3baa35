/*
 * Converts UTF-16 to UTF-8 by walking the text twice: the first walk adds up the exact output
 * size, the second writes the bytes into space already made for them. Both walks must sort each
 * unit into the same case, or the writes would miss the end that was measured.
 */
#include "journal/store/NoteText.h"

#include "journal/base/Utf8.h"

#include <algorithm>

namespace journal {

namespace {

    constexpr char16_t ctrlZ = 0x1a;
    constexpr char32_t ctrlZSymbol = 0x241a;
    constexpr char16_t lineSeparator = 0x2028;
    constexpr char16_t paragraphSeparator = 0x2029;
    constexpr char32_t replacement = 0xfffd;

    bool isHighSurrogate(char16_t unit) { return unit >= 0xd800 && unit < 0xdc00; }
    bool isLowSurrogate(char16_t unit) { return unit >= 0xdc00 && unit < 0xe000; }

    // The code point at text[i] and how many units it takes.
    char32_t codePointAt(std::u16string_view text, std::size_t i, std::size_t& units)
    {
        const char16_t unit = text[i];
        units = 1;
        // A high surrogate as the last unit finds no partner here, so a pair split over two add()
        // calls becomes two U+FFFD.
        if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            units = 2;
            // For example, d83d de00 gives 0x10000 + (0x3d << 10) + 0x200 = 0x1f600.
            return 0x10000 + ((char32_t(unit) - 0xd800) << 10) + (char32_t(text[i + 1]) - 0xdc00);
        }
        if (isHighSurrogate(unit) || isLowSurrogate(unit))
            return replacement;
        if (unit == ctrlZ)
            return ctrlZSymbol;
        return unit;
    }

    bool isBreak(char16_t unit) { return unit == paragraphSeparator || unit == lineSeparator; }

} // namespace

void NoteText::add(std::u16string_view text)
{
    // First this text's exact size, so its bytes are written once, in place.
    std::size_t size = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char16_t unit = text[i];
        // Ctrl-Z is kept off this one-byte path because its symbol takes three bytes.
        if (unit < 0x80 && unit != ctrlZ) {
            ++size;
            ++i;
            continue;
        }
        std::size_t units = 1;
        size += isBreak(unit) ? 2 : utf8Length(codePointAt(text, i, units));
        i += units;
    }
    const std::size_t start = bytes_.size();
    // At least doubling the capacity keeps many small adds from reallocating each time: 90 bytes
    // held of 100, plus 20, reserves 200, not 110.
    if (bytes_.capacity() < start + size)
        bytes_.reserve(std::max(start + size, bytes_.capacity() * 2));
    bytes_.resize(start + size);
    char* out = bytes_.data() + start;
    for (std::size_t i = 0; i < text.size();) {
        const char16_t unit = text[i];
        if (unit < 0x80 && unit != ctrlZ) {
            *out++ = static_cast<char>(unit);
            ++i;
        } else if (isBreak(unit)) {
            *out++ = '\r';
            *out++ = '\n';
            ++i;
        } else {
            std::size_t units = 1;
            out = putUtf8(out, codePointAt(text, i, units));
            i += units;
        }
    }
}

} // namespace journal
