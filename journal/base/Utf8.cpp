/*
 * Decodes and encodes single code points. leadOf classifies the first byte and wellFormedStart
 * counts how many bytes fit it; decodeUtf8 accepts only a full count, and illFormedLength turns a
 * partial count into the distance to skip. A caller walks a text by decoding and, when the length
 * is 0, skipping by illFormedLength.
 */
#include "journal/base/Utf8.h"

namespace journal {

namespace {

    struct Lead {
        std::size_t length; // bytes in the sequence; 0 for a byte that cannot start one
        unsigned char low, high; // the range of the second byte
    };

    Lead leadOf(unsigned char byte) noexcept
    {
        if (byte < 0x80)
            return { 1, 0, 0 };
        if (byte >= 0xC2 && byte <= 0xDF)
            return { 2, 0x80, 0xBF };
        if (byte == 0xE0)
            return { 3, 0xA0, 0xBF }; // no overlong forms
        // Has to come before the E1 to EF range, which contains ED.
        if (byte == 0xED)
            return { 3, 0x80, 0x9F }; // no surrogates
        if (byte >= 0xE1 && byte <= 0xEF)
            return { 3, 0x80, 0xBF };
        // A second byte below 0x90 would be an overlong form of a code under 0x10000.
        if (byte == 0xF0)
            return { 4, 0x90, 0xBF };
        if (byte >= 0xF1 && byte <= 0xF3)
            return { 4, 0x80, 0xBF };
        if (byte == 0xF4)
            return { 4, 0x80, 0x8F }; // nothing above U+10FFFF
        return { 0, 0, 0 };
    }

    // How many bytes from at start a well-formed sequence, up to the whole of it.
    std::size_t wellFormedStart(const unsigned char* at, const unsigned char* end, const Lead& lead) noexcept
    {
        if (lead.length == 0)
            return 0;
        // The lead counts as one, and the loop stops at the end of the input: E2 82 with nothing
        // after it gives 2.
        std::size_t good = 1;
        for (; good < lead.length && at + good < end; ++good) {
            const unsigned char low = good == 1 ? lead.low : 0x80;
            const unsigned char high = good == 1 ? lead.high : 0xBF;
            if (at[good] < low || at[good] > high)
                break;
        }
        return good;
    }

} // namespace

Utf8Sequence decodeUtf8(const unsigned char* at, const unsigned char* end) noexcept
{
    // The first byte is read without a check, so at has to lie before end.
    const Lead lead = leadOf(at[0]);
    if (lead.length == 1)
        return { at[0], 1 };
    // A byte that cannot lead gives 0 on both sides of the comparison, so length 0 needs its own
    // test.
    if (wellFormedStart(at, end, lead) != lead.length || lead.length == 0)
        return {};
    // F0 9F 98 80 keeps 0 from the lead, then grows to 0x1F, 0x7D8 and 0x1F600.
    char32_t code = at[0] & (0xFF >> (lead.length + 1));
    for (std::size_t i = 1; i < lead.length; ++i)
        code = (code << 6) | (at[i] & 0x3F);
    return { code, lead.length };
}

std::size_t illFormedLength(const unsigned char* at, const unsigned char* end) noexcept
{
    // F0 9F 98 41 gives 3, leaving 41 to be read as a character; a stray 80 gives 0, raised to 1
    // so that the caller moves on.
    const std::size_t good = wellFormedStart(at, end, leadOf(at[0]));
    return good == 0 ? 1 : good;
}

// The caller provides room for up to 4 bytes and a valid code, as neither is checked. No
// terminator is written. U+00E9 becomes C3 A9.
char* putUtf8(char* out, char32_t code) noexcept
{
    if (code < 0x80) {
        *out++ = static_cast<char>(code);
    } else if (code < 0x800) {
        *out++ = static_cast<char>(0xC0 | (code >> 6));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (code >> 12));
        *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (code >> 18));
        *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

std::string utf8Of(char32_t code)
{
    std::string bytes(utf8Length(code), '\0');
    putUtf8(bytes.data(), code);
    return bytes;
}

} // namespace journal
