#include "journal/read/ViewText.h"

namespace journal {

namespace {

    struct Lead {
        int length; // bytes in the sequence; 0 for a byte that cannot start one
        unsigned char low, high; // the range of the second byte
    };

    Lead leadOf(unsigned char byte)
    {
        if (byte >= 0xC2 && byte <= 0xDF)
            return { 2, 0x80, 0xBF };
        if (byte == 0xE0)
            return { 3, 0xA0, 0xBF };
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

namespace {

    // Decodes the sequence at bytes[i]: where the next one starts, and the one or two UTF-16
    // units it shows as.
    struct Decoded {
        std::size_t next;
        char16_t units[2];
        int unitCount;
    };

    Decoded decodeAt(std::string_view bytes, std::size_t i)
    {
        const std::size_t size = bytes.size();
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80)
            return { i + 1, { byte == 0 ? ViewText::nullSymbol : static_cast<char16_t>(byte), 0 }, 1 };
        const Lead lead = leadOf(byte);
        if (lead.length == 0 || i + 1 >= size || static_cast<unsigned char>(bytes[i + 1]) < lead.low
            || static_cast<unsigned char>(bytes[i + 1]) > lead.high)
            return { i + 1, { ViewText::replacement, 0 }, 1 };
        char32_t codePoint = byte & (0xFF >> (lead.length + 1));
        std::size_t next = i + 1;
        for (int k = 1; k < lead.length; ++k, ++next) {
            const auto continuation = next < size ? static_cast<unsigned char>(bytes[next]) : 0;
            // The valid start of a sequence is one bad sequence; the byte that broke it starts anew.
            if ((continuation & 0xC0) != 0x80)
                return { next, { ViewText::replacement, 0 }, 1 };
            codePoint = (codePoint << 6) | (continuation & 0x3F);
        }
        if (codePoint >= 0x10000) {
            codePoint -= 0x10000;
            return { next,
                { static_cast<char16_t>(0xD800 + (codePoint >> 10)),
                    static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)) },
                2 };
        }
        return { next, { static_cast<char16_t>(codePoint), 0 }, 1 };
    }

} // namespace

std::u16string ViewText::fromBytes(std::string_view bytes)
{
    std::u16string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Decoded decoded = decodeAt(bytes, i);
        text.append(decoded.units, static_cast<std::size_t>(decoded.unitCount));
        i = decoded.next;
    }
    return text;
}

std::size_t ViewText::bytesBefore(std::string_view bytes, std::size_t units)
{
    std::size_t i = 0;
    for (std::size_t shown = 0; i < bytes.size() && shown < units;) {
        const Decoded decoded = decodeAt(bytes, i);
        shown += static_cast<std::size_t>(decoded.unitCount);
        i = decoded.next;
    }
    return i;
}

} // namespace journal
