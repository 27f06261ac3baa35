/*
 * Checks how bytes of the journal are turned into UTF-16 for the view. Valid UTF-8 is shown as it
 * is, a zero byte as the visible sign U+2400, and bad bytes as U+FFFD. One table covers whole
 * sequences, and a loop covers every byte standing alone.
 */
#include "journal/read/ViewText.h"

#include <gtest/gtest.h>

using journal::ViewText;

namespace {

TEST(ViewText, ShowsUtf8AsItIsAndEachBadSequenceAsOneReplacement)
{
    // A broken sequence is replaced as a whole for as long as its bytes could still have begun a
    // character: F0 9F 93 gives one sign. After E0 the byte 80 is not allowed, so E0 stands alone,
    // and 80 and AF are bad bytes of their own, three signs in all.
    const std::vector<std::pair<std::string, std::u16string>> cases = {
        { "Buy milk", u"Buy milk" },
        { "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\x9D", u"\u00e9\u20ac\U0001F4DD" },
        { std::string("a\0b", 3), u"a\u2400b" },
        { "\xFF", u"\uFFFD" },
        { "a\x80z", u"a\uFFFDz" },
        { "\xC3", u"\uFFFD" }, // cut short at the end
        { "\xE2\x82z", u"\uFFFDz" }, // one maximal subpart, then the byte that broke it
        { "\xF0\x9F\x93", u"\uFFFD" },
        { "\xC0\xAF", u"\uFFFD\uFFFD" }, // overlong: C0 can never start a sequence
        { "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD" }, // overlong three-byte form
        { "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD" }, // a surrogate
        { "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD" }, // above U+10FFFF
        { "\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD" },
        { "\xC3\xC3\xA9", u"\uFFFD\u00e9" },
        { "\x1a\t", u"\x1a\t" },
    };
    for (const auto& [bytes, shown] : cases)
        EXPECT_EQ(ViewText::fromBytes(bytes), shown) << testing::PrintToString(bytes);
}

TEST(ViewText, EveryByteValueAloneGivesOneCharacter)
{
    for (int byte = 0; byte < 256; ++byte) {
        // From 128 on the cast gives a negative char where char is signed, so this also checks
        // that such bytes are not taken for ASCII.
        const auto shown = ViewText::fromBytes(std::string(1, static_cast<char>(byte)));
        // Stops the test if the size is wrong, since shown[0] is read next.
        ASSERT_EQ(shown.size(), 1U) << byte;
        EXPECT_EQ(shown[0],
            byte == 0         ? u'\u2400'
                : byte < 0x80 ? static_cast<char16_t>(byte)
                              : u'\uFFFD')
            << byte;
    }
}

} // namespace
