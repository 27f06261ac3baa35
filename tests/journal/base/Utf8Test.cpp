#include "journal/base/Utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

struct Case {
    std::string_view bytes;
    char32_t code; // what a well-formed start decodes to
    std::size_t length; // 0: ill-formed
    std::size_t badLength; // for an ill-formed start: the bytes of the one bad sequence
};

class Utf8Test : public testing::TestWithParam<Case> { };

TEST_P(Utf8Test, decodesWellFormedSequencesAndMeasuresBadOnes)
{
    const Case& c = GetParam();
    const auto* at = reinterpret_cast<const unsigned char*>(c.bytes.data());
    const journal::Utf8Sequence decoded = journal::decodeUtf8(at, at + c.bytes.size());
    EXPECT_EQ(decoded.length, c.length);
    if (c.length != 0) {
        EXPECT_EQ(decoded.code, c.code);
        EXPECT_EQ(journal::utf8Of(c.code), std::string(c.bytes.substr(0, c.length)));
    } else {
        EXPECT_EQ(journal::illFormedLength(at, at + c.bytes.size()), c.badLength);
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, Utf8Test,
    testing::Values(Case { "a", U'a', 1, 0 }, Case { std::string_view("\0", 1), 0, 1, 0 },
        Case { "\xC3\xA9x", U'\u00E9', 2, 0 }, Case { "\xE2\x82\xAC", U'\u20AC', 3, 0 },
        Case { "\xF0\x9F\x98\x80", U'\U0001F600', 4, 0 }, Case { "\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4, 0 },
        // Lone continuation bytes, bytes that never start a sequence, overlong forms.
        Case { "\x80", 0, 0, 1 }, Case { "\xFF", 0, 0, 1 }, Case { "\xC0\xAF", 0, 0, 1 },
        Case { "\xE0\x80\xAF", 0, 0, 1 }, Case { "\xF0\x80\x80\xAF", 0, 0, 1 },
        // Surrogates and code points above U+10FFFF.
        Case { "\xED\xA0\x80", 0, 0, 1 }, Case { "\xF4\x90\x80\x80", 0, 0, 1 },
        // Cut short by the end, or by a byte that is no continuation: that byte starts anew.
        Case { "\xE2\x82", 0, 0, 2 }, Case { "\xE2\x82x", 0, 0, 2 }, Case { "\xF0\x9F\x98", 0, 0, 3 },
        Case { "\xF0\x9F\x98\xC3\xA9", 0, 0, 3 }, Case { "\xC3", 0, 0, 1 }));

} // namespace
