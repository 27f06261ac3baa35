/*
 * Sorts characters into word-break kinds and decides from four neighbouring kinds whether a word
 * boundary lies between the middle two. Codes below 0x80 have their kinds in a flat array, and the
 * others are found by binary search in a table of ranges. The decision is a chain of rules in
 * which the first that applies wins, and two kinds that no rule holds together are split. Nothing
 * is remembered between calls, so the caller supplies the context on both sides.
 */
#include "journal/search/WordBreak.h"

#include <algorithm>

namespace journal {

WordBreak::Kind WordBreak::ofBeyondAscii(char32_t c) noexcept
{
    // Finds the first range that does not end before c, which needs the ranges in ascending order
    // and without overlap.
    const auto found = std::lower_bound(
        table.begin(), table.end(), c, [](const Range& range, char32_t code) { return range.last < code; });
    // A code in a gap lands on the range after it, so the start is checked too: with ranges 10-20
    // and 30-40, code 25 finds 30-40 and gives Other.
    return found != table.end() && found->first <= c ? found->kind : Kind::Other;
}

namespace {

    constexpr std::array<WordBreak::Kind, 0x80> asciiKinds()
    {
        using Kind = WordBreak::Kind;
        std::array<Kind, 0x80> kinds {};
        // Value-initialised entries hold whichever kind has the value zero, so Other is set
        // explicitly.
        kinds.fill(Kind::Other);
        kinds[0x0A] = Kind::LF;
        kinds[0x0B] = kinds[0x0C] = Kind::Newline;
        kinds[0x0D] = Kind::CR;
        kinds[' '] = Kind::WSegSpace;
        kinds['"'] = Kind::DoubleQuote;
        kinds['\''] = Kind::SingleQuote;
        kinds[','] = kinds[';'] = Kind::MidNum;
        kinds['.'] = Kind::MidNumLet;
        kinds[':'] = Kind::MidLetter;
        kinds['_'] = Kind::ExtendNumLet;
        for (char c = '0'; c <= '9'; ++c)
            kinds[static_cast<std::size_t>(c)] = Kind::Numeric;
        for (char c = 'A'; c <= 'Z'; ++c)
            kinds[static_cast<std::size_t>(c)] = kinds[static_cast<std::size_t>(c - 'A' + 'a')]
                = Kind::ALetter;
        return kinds;
    }

} // namespace

const std::array<WordBreak::Kind, 0x80> WordBreak::ascii = asciiKinds();

// The outer two kinds only give context. None there matches no rule, so a point after a last digit
// is split from it.
bool WordBreak::isBoundary(Kind beforeBefore, Kind before, Kind after, Kind afterAfter) noexcept
{
    const auto isAHLetter = [](Kind kind) { return kind == Kind::ALetter || kind == Kind::HebrewLetter; };
    const auto isMidLetterQ = [](Kind kind) {
        return kind == Kind::MidLetter || kind == Kind::MidNumLet || kind == Kind::SingleQuote;
    };
    const auto isMidNumQ = [](Kind kind) {
        return kind == Kind::MidNum || kind == Kind::MidNumLet || kind == Kind::SingleQuote;
    };
    // WB1, WB2: the text's ends.
    if (before == Kind::None || after == Kind::None)
        return true;
    // WB3 to WB3b: line breaks.
    if (before == Kind::CR && after == Kind::LF)
        return false;
    const auto isBreak
        = [](Kind kind) { return kind == Kind::CR || kind == Kind::LF || kind == Kind::Newline; };
    // Has to follow the CR LF test, which would otherwise never be reached.
    if (isBreak(before) || isBreak(after))
        return true;
    // WB3d: runs of spaces.
    if (before == Kind::WSegSpace && after == Kind::WSegSpace)
        return false;
    // WB5 to WB7c: letters, and letters around an apostrophe or a point.
    if (isAHLetter(before) && isAHLetter(after))
        return false;
    if (isAHLetter(before) && isMidLetterQ(after) && isAHLetter(afterAfter))
        return false;
    // Mirrors the test above: in "don't" that one holds "n" to the apostrophe, and this one the
    // apostrophe to "t".
    if (isAHLetter(beforeBefore) && isMidLetterQ(before) && isAHLetter(after))
        return false;
    if (before == Kind::HebrewLetter && after == Kind::SingleQuote)
        return false;
    if (before == Kind::HebrewLetter && after == Kind::DoubleQuote && afterAfter == Kind::HebrewLetter)
        return false;
    if (beforeBefore == Kind::HebrewLetter && before == Kind::DoubleQuote && after == Kind::HebrewLetter)
        return false;
    // WB8 to WB12: numbers, with letters and around a separator.
    const bool beforeIsWordPart = isAHLetter(before) || before == Kind::Numeric;
    const bool afterIsWordPart = isAHLetter(after) || after == Kind::Numeric;
    if (beforeIsWordPart && afterIsWordPart)
        return false;
    // Both neighbours must be digits: "3.5" stays whole, while "3.a" is split on both sides of the
    // point.
    if (beforeBefore == Kind::Numeric && isMidNumQ(before) && after == Kind::Numeric)
        return false;
    if (before == Kind::Numeric && isMidNumQ(after) && afterAfter == Kind::Numeric)
        return false;
    // WB13 to WB13b: katakana, and the connectors such as "_".
    if (before == Kind::Katakana && after == Kind::Katakana)
        return false;
    // ExtendNumLet counts here as well, so a run such as "__" is not split.
    const bool beforeJoins = beforeIsWordPart || before == Kind::Katakana || before == Kind::ExtendNumLet;
    if (beforeJoins && after == Kind::ExtendNumLet)
        return false;
    if (before == Kind::ExtendNumLet && (afterIsWordPart || after == Kind::Katakana))
        return false;
    // WB15, WB16, simplified: regional indicators (flags) hold together.
    if (before == Kind::RegionalIndicator && after == Kind::RegionalIndicator)
        return false;
    // WB999.
    return true;
}

} // namespace journal
