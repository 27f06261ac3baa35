/*
 * Turns journal bytes into UTF-16 for display and maps a place in that text back to a byte offset;
 * both directions step through the same decoder, so they agree on how many units each sequence
 * takes.
 */
#include "journal/read/ViewText.h"

#include "journal/base/Utf8.h"

namespace journal {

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
        const auto* at = reinterpret_cast<const unsigned char*>(bytes.data()) + i;
        const auto* end = reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size();
        if (*at == 0)
            return { i + 1, { ViewText::nullSymbol, 0 }, 1 };
        const Utf8Sequence decoded = decodeUtf8(at, end);
        // The callers' loops advance by this length, so it must be at least 1 or they would never
        // end.
        if (decoded.length == 0)
            return { i + illFormedLength(at, end), { ViewText::replacement, 0 }, 1 };
        const std::size_t next = i + decoded.length;
        // Code points past U+FFFF need a surrogate pair: for U+1F600, above is 0xF600, which gives
        // 0xD83D and 0xDE00.
        if (decoded.code >= 0x10000) {
            const char32_t above = decoded.code - 0x10000;
            return { next,
                { static_cast<char16_t>(0xD800 + (above >> 10)),
                    static_cast<char16_t>(0xDC00 + (above & 0x3FF)) },
                2 };
        }
        return { next, { static_cast<char16_t>(decoded.code), 0 }, 1 };
    }

} // namespace

std::u16string ViewText::fromBytes(std::string_view bytes)
{
    std::u16string text;
    // No sequence shows as more units than it has bytes, so this room is enough.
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
    // A place inside a surrogate pair rounds up: with units 1 and a four-byte character first, the
    // result is 4.
    for (std::size_t shown = 0; i < bytes.size() && shown < units;) {
        const Decoded decoded = decodeAt(bytes, i);
        shown += static_cast<std::size_t>(decoded.unitCount);
        i = decoded.next;
    }
    return i;
}

} // namespace journal
