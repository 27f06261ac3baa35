#pragma once

#include <string>
#include <string_view>

namespace journal {

// How the journal's bytes are shown. The journal is UTF-8, but a hand-edited or damaged file
// may not be: every ill-formed sequence shows as one U+FFFD (one per maximal subpart, as
// Unicode recommends), and a byte 0 shows as the visible U+2400 so that nothing after it is
// lost to C strings or the eye.
class ViewText {
public:
    static constexpr char16_t replacement = u'\uFFFD';
    static constexpr char16_t nullSymbol = u'\u2400';

    static std::u16string fromBytes(std::string_view bytes);
    // How many of the bytes show as the first units UTF-16 units of their text: the byte
    // offset of a place in the shown text.
    static std::size_t bytesBefore(std::string_view bytes, std::size_t units);
};

} // namespace journal
