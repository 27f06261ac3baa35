#pragma once

#include <string>
#include <string_view>

namespace journal {

// The editor's text as the bytes a journal entry holds, made in one pass over it: UTF-16 as
// the editor keeps it becomes UTF-8, its paragraph and line separators (U+2029, U+2028) CR
// LF, and a Ctrl-Z (U+001A) its visible symbol U+241A, since a Ctrl-Z in the journal would
// end the text that "view" shows. A surrogate without its partner becomes U+FFFD.
class NoteText {
public:
    // capacity: about how many bytes the note will take, to grow the bytes only rarely.
    explicit NoteText(std::size_t capacity = 0) { bytes_.reserve(capacity); }

    // Adds text that does not split a surrogate pair (a paragraph of the editor, say).
    void add(std::u16string_view text);
    // Adds the line break between two paragraphs.
    void addBreak() { bytes_ += "\r\n"; }
    std::string take() { return std::move(bytes_); }

    static std::string toUtf8(std::u16string_view text)
    {
        NoteText note(text.size());
        note.add(text);
        return note.take();
    }

private:
    std::string bytes_;
};

} // namespace journal
