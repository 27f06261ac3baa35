#pragma once

#include <string>
#include <string_view>

namespace journal {

// The editor's text as the bytes a journal entry holds, made in one pass.
class NoteText {
public:
    // UTF-16 as the editor keeps it to UTF-8, with its paragraph and line separators (U+2029,
    // U+2028) written as CR LF and a Ctrl-Z (U+001A) as its visible symbol U+241A, since a
    // Ctrl-Z in the journal would end the text that "view" shows. A surrogate without its
    // partner becomes U+FFFD.
    static std::string toUtf8(std::u16string_view text);
};

} // namespace journal
