/*
 * Decodes UTF-8 bytes into UTF-16 text and puts a replacement in place of each bad sequence
 * instead of failing. The loop handles ASCII first, then checks the lead and second byte against
 * leadOf, then gathers the remaining bytes. Each path moves the index forward, so the loop ends on
 * any input.
 */
#include "journal/ViewText.h"

namespace journal {

namespace {

    struct Lead {
        int length; // bytes in the sequence; 0 for a byte that cannot start one
        unsigned char low, high; // the range of the second byte
    };

    Lead leadOf(unsigned char byte)
    {
        // C0 and C1 match no range, since they could only start overlong forms of ASCII.
        if (byte >= 0xC2 && byte <= 0xDF)
            return { 2, 0x80, 0xBF };
        if (byte == 0xE0)
            return { 3, 0xA0, 0xBF };
        // ED lies inside the E1 to EF range below, so it has to be tested first.
        if (byte == 0xED)
            return { 3, 0x80, 0x9F }; // no surrogates
        if (byte >= 0xE1 && byte <= 0xEF)
            return { 3, 0x80, 0xBF };
        if (byte == 0xF0)
            return { 4, 0x90, 0xBF };
        if (byte >= 0xF1 && byte <= 0xF3)
            return { 4, 0x80, 0xBF };
        if (byte == 0xF4)
            return { 4, 0x80, 0x8F }; // nothing above U+10FFFF
        return { 0, 0, 0 };
    }

} // namespace

std::u16string ViewText::fromBytes(std::string_view bytes)
{
    std::u16string text;
    // No sequence gives more units than it has bytes (four bytes give two), so the text never
    // outgrows this.
    text.reserve(bytes.size());
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    while (i < size) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            text.push_back(byte == 0 ? nullSymbol : static_cast<char16_t>(byte));
            ++i;
            continue;
        }
        const Lead lead = leadOf(byte);
        // A bad second byte costs only the lead and is then read afresh: E0 80 gives two
        // replacements.
        if (lead.length == 0 || i + 1 >= size || static_cast<unsigned char>(bytes[i + 1]) < lead.low
            || static_cast<unsigned char>(bytes[i + 1]) > lead.high) {
            text.push_back(replacement);
            ++i;
            continue;
        }
        // The mask keeps the lead's payload bits: E2 82 AC gives 2, then 0x82, then 0x20AC.
        char32_t codePoint = byte & (0xFF >> (lead.length + 1));
        std::size_t next = i + 1;
        bool whole = true;
        for (int k = 1; k < lead.length; ++k, ++next) {
            // Past the end counts as 0, which is no continuation byte, so a cut sequence ends here
            // too.
            const auto continuation = next < size ? static_cast<unsigned char>(bytes[next]) : 0;
            if ((continuation & 0xC0) != 0x80) {
                whole = false;
                break;
            }
            codePoint = (codePoint << 6) | (continuation & 0x3F);
        }
        if (!whole) {
            // The valid start of a sequence is one bad sequence; the byte that broke it starts anew.
            text.push_back(replacement);
            i = next;
            continue;
        }
        if (codePoint >= 0x10000) {
            // For example, 0x1F600 leaves 0xF600, which splits into D83D and DE00.
            codePoint -= 0x10000;
            text.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
            text.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
        } else {
            text.push_back(static_cast<char16_t>(codePoint));
        }
        i = next;
    }
    return text;
}

} // namespace journal
