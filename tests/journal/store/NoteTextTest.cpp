/*
 * Checks how UTF-16 note text becomes the bytes stored in a journal, first by a table and then
 * through a real file. Reading stops at the first Ctrl-Z, so toUtf8 has to replace that character
 * before the text reaches appendEntry. The second test writes such a note and a later entry, and
 * expects both in the view.
 */
#include "journal/store/NoteText.h"
#include "journal/store/JournalFile.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/ViewedText.h"

#include <gtest/gtest.h>

using journal::NoteText;

namespace {

TEST(NoteText, IsUtf8WithCrLfBreaksAndCtrlZShownAsItsSymbol)
{
    // Some literals are split because a hex escape takes in every hex digit after it: \xac
    // followed directly by 12 would be read as a single escape. The lone 0xd83d is the first half
    // of the pair that encodes U+1F600.
    const std::pair<std::u16string, std::string> cases[] = {
        { u"", "" },
        { u"Buy milk", "Buy milk" },
        { u"a\u2029b", "a\r\nb" },
        { u"a\u2028b\u2029", "a\r\nb\r\n" },
        { u"caf\u00e9 \u20ac12",
            "caf\xc3\xa9 \xe2\x82\xac"
            "12" },
        { u"\U0001F600", "\xf0\x9f\x98\x80" },
        { u"paste\x1a"
          u"d",
            "paste\xe2\x90\x9a"
            "d" },
        { u"\x1a", "\xe2\x90\x9a" },
        { u"tab\tzero", "tab\tzero" },
        { std::u16string(u"nul\0!", 5), std::string("nul\0!", 5) },
        { u"\x7f\x80", "\x7f\xc2\x80" },
        // A surrogate without its partner cannot be UTF-8; it becomes U+FFFD.
        { std::u16string { u'a', char16_t(0xd800), u'b' },
            "a\xef\xbf\xbd"
            "b" },
        { std::u16string { char16_t(0xdc00) }, "\xef\xbf\xbd" },
        { std::u16string { char16_t(0xd83d) }, "\xef\xbf\xbd" },
    };
    for (const auto& [text, bytes] : cases)
        EXPECT_EQ(NoteText::toUtf8(text), bytes);
}

TEST(NoteText, ANoteWithCtrlZNoLongerHidesTheEntriesAfterIt)
{
    const ScratchDirectory scratch;
    const std::string pasted = NoteText::toUtf8(u"pasted \x1a from a terminal");
    journal::JournalFile::openForAppend().appendEntry({ "2012-6-15(friday)9:5  ", pasted, "\r\n" });
    journal::JournalFile::openForAppend().appendEntry("2012-6-15(friday)9:5  later\r\n");
    const std::string expected = "2012-6-15(friday)9:5  pasted \xe2\x90\x9a from a terminal\r\n"
                                 "2012-6-15(friday)9:5  later\r\n";
    EXPECT_EQ(fileBytes("MyNotes.txt"), expected);
    EXPECT_EQ(viewedText(journal::JournalFile::openForReading()), expected);
}

} // namespace
