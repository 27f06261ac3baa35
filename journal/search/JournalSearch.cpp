#include "journal/search/JournalSearch.h"

#include "journal/base/Utf8.h"
#include "journal/read/ByteSource.h"
#include "journal/search/CaseFolding.h"
#include "journal/search/Diacritics.h"
#include "journal/search/WordBreak.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace journal {

namespace {

    // More distinct byte values than this and testing many bytes at a time costs more than it
    // saves; the candidate is then left to the full check.
    constexpr std::size_t maxUnits = 4;

    // Marks left out after each letter when diacritics do not matter: more than any real text
    // stacks on one letter.
    constexpr std::size_t maxMarks = 4;
    constexpr std::size_t maxMarkBytes = 4;

    // How far before a match and after it whole words look for the characters around it.
    constexpr std::size_t wordContext = 32;

    // The lead byte of U+0300, the first nonspacing mark: no byte below it starts one.
    constexpr unsigned char firstMarkByte = 0xCC;

#if !defined(__SSE2__)
    constexpr std::uint64_t everyByte(unsigned char value) noexcept { return 0x0101010101010101ULL * value; }

    // 0x80 in each byte of x that is zero, and nothing else: exact, unlike the shorter
    // formula whose borrow marks a 0x01 byte after a zero byte.
    constexpr std::uint64_t zeroBytes(std::uint64_t x) noexcept
    {
        constexpr std::uint64_t low7 = everyByte(0x7F);
        return ~(((x & low7) + low7) | x | low7);
    }

    // Eight bytes with the first byte in the lowest bits, whatever the machine's byte order.
    std::uint64_t load(const char* at) noexcept
    {
        std::uint64_t word = 0;
        std::memcpy(&word, at, sizeof word);
        if constexpr (std::endian::native == std::endian::big) {
            std::uint64_t swapped = 0;
            for (int i = 0; i < 8; ++i, word >>= 8)
                swapped = (swapped << 8) | (word & 0xFF);
            word = swapped;
        }
        return word;
    }
#endif

#if defined(__x86_64__) && defined(__GNUC__)
    // What the filter without diacritics tests, as bytes: two plain forms of the first and of
    // the second character (a value and the bits it ignores) and four lead bytes.
    struct AccentedFilterBytes {
        unsigned char firstValue[2];
        unsigned char firstIgnored[2];
        unsigned char secondValue[2];
        unsigned char secondIgnored[2];
        unsigned char leads[4];
        bool anyLeads;
    };

    bool hasAvx2() noexcept
    {
#if defined(QUILLOMAT_SEARCH_WITHOUT_AVX2)
        // The tests' build of the path that processors without AVX2 take.
        return false;
#else
        static const bool has = __builtin_cpu_supports("avx2") != 0;
        return has;
#endif
    }

    // From at on, thirty-two starts at a time, the first window of starts that holds a
    // candidate: at is moved there and its candidates returned, one bit per start; 0 once
    // the starts before limit are done. Machines with AVX2 do this in half the instructions
    // of SSE2, which also lacks the three-operand forms that spare a copy per test.
    [[gnu::target("avx2")]] std::uint64_t nextCandidates(
        const char*& at, const char* limit, const char* dataEnd, const AccentedFilterBytes& filter) noexcept
    {
        // Intrinsics only: a lambda here would not share the function's target.
        const __m256i firstValue0 = _mm256_set1_epi8(static_cast<char>(filter.firstValue[0]));
        const __m256i firstIgnored0 = _mm256_set1_epi8(static_cast<char>(filter.firstIgnored[0]));
        const __m256i firstValue1 = _mm256_set1_epi8(static_cast<char>(filter.firstValue[1]));
        const __m256i firstIgnored1 = _mm256_set1_epi8(static_cast<char>(filter.firstIgnored[1]));
        const __m256i secondValue0 = _mm256_set1_epi8(static_cast<char>(filter.secondValue[0]));
        const __m256i secondIgnored0 = _mm256_set1_epi8(static_cast<char>(filter.secondIgnored[0]));
        const __m256i secondValue1 = _mm256_set1_epi8(static_cast<char>(filter.secondValue[1]));
        const __m256i secondIgnored1 = _mm256_set1_epi8(static_cast<char>(filter.secondIgnored[1]));
        const __m256i lead0 = _mm256_set1_epi8(static_cast<char>(filter.leads[0]));
        const __m256i lead1 = _mm256_set1_epi8(static_cast<char>(filter.leads[1]));
        const __m256i lead2 = _mm256_set1_epi8(static_cast<char>(filter.leads[2]));
        const __m256i lead3 = _mm256_set1_epi8(static_cast<char>(filter.leads[3]));
        const __m256i none = _mm256_setzero_si256();
        const __m256i useLeads = filter.anyLeads ? _mm256_set1_epi8(-1) : none;
        for (; at < limit && dataEnd - at >= 33; at += 32) {
            const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
            const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
            const __m256i plainFirst
                = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_or_si256(bytes, firstIgnored0), firstValue0),
                    _mm256_cmpeq_epi8(_mm256_or_si256(bytes, firstIgnored1), firstValue1));
            // The next byte's own high bit lets through any byte beyond ASCII after the first:
            // an accented form of the second character, or a mark.
            const __m256i plainSecond = _mm256_or_si256(next,
                _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_or_si256(next, secondIgnored0), secondValue0),
                    _mm256_cmpeq_epi8(_mm256_or_si256(next, secondIgnored1), secondValue1)));
            const __m256i accented = _mm256_and_si256(useLeads,
                _mm256_or_si256(
                    _mm256_or_si256(_mm256_cmpeq_epi8(bytes, lead0), _mm256_cmpeq_epi8(bytes, lead1)),
                    _mm256_or_si256(_mm256_cmpeq_epi8(bytes, lead2), _mm256_cmpeq_epi8(bytes, lead3))));
            const __m256i found = _mm256_or_si256(_mm256_and_si256(plainFirst, plainSecond), accented);
            if (const auto candidates = static_cast<std::uint32_t>(_mm256_movemask_epi8(found));
                candidates != 0)
                return candidates;
        }
        return 0;
    }
#endif

} // namespace

JournalSearch::JournalSearch(std::string_view query, Options options, std::size_t blockSize)
    : query_(query)
    , options_(options)
    , matchCase_(options.matchCase && options.matchDiacritics)
    , blockSize_(std::max<std::size_t>(blockSize, 1))
{
    const auto* const begin = reinterpret_cast<const unsigned char*>(query_.data());
    const auto* const end = begin + query_.size();
    std::vector<char32_t> codes;
    for (const unsigned char* at = begin; at < end;) {
        const Utf8Sequence decoded = decodeUtf8(at, end);
        if (decoded.length == 0 || decoded.code == U'\r' || decoded.code == U'\n') {
            matchesNothing_ = true;
            return;
        }
        // Without diacritics, a mark of the query is left out as one of the text is.
        if (options_.matchDiacritics || !Diacritics::isMark(decoded.code))
            codes.push_back(decoded.code);
        at += decoded.length;
    }
    if (codes.empty()) {
        matchesNothing_ = true;
        return;
    }
    // The bytes a match can begin with: the first two bytes of every form of the first
    // character, or, after a one-byte form, the first byte of every form of the second.
    std::vector<unsigned char> first;
    std::vector<unsigned char> second;
    bool secondIsAny = false;
    if (matchCase_) {
        maxMatchBytes_ = query_.size();
        first.push_back(static_cast<unsigned char>(query_[0]));
        if (query_.size() > 1)
            second.push_back(static_cast<unsigned char>(query_[1]));
        else
            secondIsAny = true;
    }
    std::vector<unsigned char> plainFirst;
    std::vector<unsigned char> plainSecond;
    std::vector<unsigned char> leads;
    for (std::size_t i = 0; i < codes.size() && !matchCase_; ++i) {
        folded_.push_back(key(codes[i]));
        std::size_t longest = 0;
        for (const char32_t variant : variants(codes[i])) {
            const std::string bytes = utf8Of(variant);
            longest = std::max(longest, bytes.size());
            const auto lead = static_cast<unsigned char>(bytes[0]);
            if (i == 0)
                (lead < 0x80 ? plainFirst : leads).push_back(lead);
            else if (i == 1 && lead < 0x80)
                plainSecond.push_back(lead);
            if (i == 0) {
                first.push_back(static_cast<unsigned char>(bytes[0]));
                if (bytes.size() > 1)
                    second.push_back(static_cast<unsigned char>(bytes[1]));
                else if (codes.size() == 1)
                    secondIsAny = true;
            } else if (i == 1) {
                second.push_back(static_cast<unsigned char>(bytes[0]));
            }
        }
        maxMatchBytes_ += longest;
        if (!options_.matchDiacritics)
            maxMatchBytes_ += maxMarks * maxMarkBytes;
    }
    // Whole words look at the characters around a match; a match also looks at the mark that
    // may follow it.
    contextBefore_ = options_.wholeWords ? wordContext : 0;
    contextAfter_ = options_.wholeWords ? wordContext : maxMarkBytes;

    const auto fill = [](ByteSet& set, std::vector<unsigned char> values) {
        std::sort(values.begin(), values.end());
        values.erase(std::unique(values.begin(), values.end()), values.end());
        for (const unsigned char value : values)
            set.contains[value] = true;
        // Two values that differ in one bit, as ASCII's upper and lower case do in 0x20, are
        // tested at once with that bit ignored.
        std::vector<bool> taken(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (taken[i])
                continue;
            ByteSet::Unit unit { values[i], 0 };
            for (std::size_t j = i + 1; j < values.size(); ++j) {
                const unsigned difference = values[i] ^ values[j];
                if (!taken[j] && std::has_single_bit(difference)) {
                    taken[j] = true;
                    unit = { static_cast<unsigned char>(values[i] | difference),
                        static_cast<unsigned char>(difference) };
                    break;
                }
            }
            set.units.push_back(unit);
        }
        if (set.units.size() <= maxUnits)
            return;
        // Too many to test one by one (a letter and its accented forms): the bytes beyond ASCII
        // are tested by their kind instead, a lead byte of a length or a continuation byte, and
        // the full check sorts out the rest. Text that is mostly ASCII then still goes sixteen
        // bytes at a time.
        set.units.clear();
        constexpr ByteSet::Unit kinds[] = { { 0xBF, 0x3F }, { 0xDF, 0x1F }, { 0xEF, 0x0F }, { 0xF7, 0x07 } };
        std::vector<unsigned char> ascii;
        bool kindUsed[std::size(kinds)] = {};
        for (const unsigned char value : values) {
            if (value < 0x80) {
                ascii.push_back(value);
                continue;
            }
            for (std::size_t k = 0; k < std::size(kinds); ++k) {
                if ((value | kinds[k].ignoredBits) == kinds[k].value)
                    kindUsed[k] = true;
            }
        }
        for (std::size_t i = 0; i < ascii.size(); ++i) {
            const bool paired
                = i + 1 < ascii.size() && std::has_single_bit(static_cast<unsigned>(ascii[i] ^ ascii[i + 1]));
            const auto difference = static_cast<unsigned char>(paired ? ascii[i] ^ ascii[i + 1] : 0);
            set.units.push_back({ static_cast<unsigned char>(ascii[i] | difference), difference });
            i += paired ? 1 : 0;
        }
        for (std::size_t k = 0; k < std::size(kinds); ++k) {
            if (kindUsed[k])
                set.units.push_back(kinds[k]);
        }
        if (set.units.size() > maxUnits)
            set.units.clear();
    };
    if (!options_.matchDiacritics)
        usePlainAndAccented(
            std::move(plainFirst), std::move(plainSecond), codes.size() == 1, std::move(leads));
    if (!matchCase_ && std::all_of(folded_.begin(), folded_.end(), [](char32_t c) { return c < 0x80; })) {
        for (const char32_t c : folded_)
            asciiKeys_ += static_cast<char>(c);
    }
    fill(firstBytes_, std::move(first));
    if (secondIsAny)
        std::fill(std::begin(secondBytes_.contains), std::end(secondBytes_.contains), true);
    else
        fill(secondBytes_, std::move(second));
    // Without diacritics a mark may follow the first letter: the byte after a candidate's
    // first may begin one, whatever the second character's forms.
    if (!options_.matchDiacritics)
        std::fill(std::begin(secondBytes_.contains) + 0x80, std::end(secondBytes_.contains), true);
}

void JournalSearch::usePlainAndAccented(std::vector<unsigned char> plainFirst,
    std::vector<unsigned char> plainSecond, bool anySecond, std::vector<unsigned char> leads)
{
    // Values that differ in one bit, a letter's two cases, are tested as one.
    const auto units = [](std::vector<unsigned char> values) {
        std::sort(values.begin(), values.end());
        values.erase(std::unique(values.begin(), values.end()), values.end());
        std::vector<ByteSet::Unit> found;
        for (std::size_t i = 0; i < values.size(); ++i) {
            const unsigned difference = i + 1 < values.size() ? values[i] ^ values[i + 1] : 0;
            if (std::has_single_bit(difference)) {
                found.push_back({ static_cast<unsigned char>(values[i] | difference),
                    static_cast<unsigned char>(difference) });
                ++i;
            } else {
                found.push_back({ values[i], 0 });
            }
        }
        return found;
    };
    std::sort(leads.begin(), leads.end());
    leads.erase(std::unique(leads.begin(), leads.end()), leads.end());
    PlainAndAccented filter { true, units(std::move(plainFirst)), units(std::move(plainSecond)), leads };
    if (filter.plainFirst.empty() || filter.plainFirst.size() > 2 || filter.plainSecond.size() > 2
        || leads.size() > maxUnits)
        return;
    // A second character without plain forms leaves only the bytes beyond ASCII after the
    // first; a query of one character, any byte.
    filter.anySecond = anySecond;
    plainAndAccented_ = std::move(filter);
}

char32_t JournalSearch::key(char32_t c) const noexcept
{
    if (options_.matchDiacritics)
        return CaseFolding::fold(c);
    return options_.matchCase ? Diacritics::base(c) : CaseFolding::fold(Diacritics::base(c));
}

std::vector<char32_t> JournalSearch::variants(char32_t c) const
{
    if (options_.matchDiacritics)
        return CaseFolding::variants(c);
    const char32_t wanted = key(c);
    std::vector<char32_t> found;
    const std::vector<char32_t> cases
        = options_.matchCase ? std::vector<char32_t> { wanted } : CaseFolding::variants(wanted);
    for (const char32_t letter : cases) {
        for (const char32_t composed : Diacritics::composedFrom(letter)) {
            for (const char32_t variant : CaseFolding::variants(composed)) {
                if (key(variant) == wanted)
                    found.push_back(variant);
            }
        }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

std::size_t JournalSearch::foldedLengthAt(
    const unsigned char* at, const unsigned char* dataEnd) const noexcept
{
    const unsigned char* const start = at;
    // An ASCII query against ASCII text, the usual case: byte for byte, nothing decoded. A
    // byte beyond ASCII, or one after the candidate that may begin a mark, leaves it to the
    // check below.
    if (const std::size_t size = asciiKeys_.size();
        size != 0 && static_cast<std::size_t>(dataEnd - at) > size) {
        std::size_t i = 0;
        for (; i < size && at[i] < 0x80; ++i) {
            const unsigned byte = at[i];
            const unsigned folded = !options_.matchCase && byte - 'A' < 26 ? byte + ('a' - 'A') : byte;
            if (folded != static_cast<unsigned char>(asciiKeys_[i]))
                return 0;
        }
        if (i == size && at[size] < firstMarkByte)
            return size;
    }
    for (const char32_t wanted : folded_) {
        if (at == dataEnd)
            return 0;
        if (*at < 0x80) {
            if ((options_.matchCase ? char32_t { *at } : CaseFolding::fold(*at)) != wanted)
                return 0;
            ++at;
        } else {
            const Utf8Sequence decoded = decodeUtf8(at, dataEnd);
            if (decoded.length == 0 || key(decoded.code) != wanted)
                return 0;
            at += decoded.length;
        }
        if (!options_.matchDiacritics)
            at = pastMarks(at, dataEnd, maxMarks);
    }
    return static_cast<std::size_t>(at - start);
}

const unsigned char* JournalSearch::pastMarks(
    const unsigned char* at, const unsigned char* dataEnd, std::size_t most) noexcept
{
    for (std::size_t i = 0; i < most && at < dataEnd && *at >= firstMarkByte; ++i) {
        const Utf8Sequence decoded = decodeUtf8(at, dataEnd);
        if (decoded.length == 0 || !Diacritics::isMark(decoded.code))
            break;
        at += decoded.length;
    }
    return at;
}

namespace {

    // The word-break kind of the character that ends just before at, and where it starts;
    // marks and other characters that cling to the one before are passed over. None at begin.
    WordBreak::Kind kindBefore(const unsigned char* begin, const unsigned char*& at) noexcept
    {
        while (at > begin) {
            const unsigned char* lead = at - 1;
            while (lead > begin && at - lead < 4 && (*lead & 0xC0) == 0x80)
                --lead;
            const Utf8Sequence decoded = decodeUtf8(lead, at);
            at = decoded.length == static_cast<std::size_t>(at - lead) ? lead : at - 1;
            if (decoded.length == 0)
                return WordBreak::Kind::Other;
            const WordBreak::Kind kind = WordBreak::of(decoded.code);
            if (kind != WordBreak::Kind::Extend)
                return kind;
        }
        return WordBreak::Kind::None;
    }

    // The kind of the character at at, and at moved past it and what clings to it; None at
    // end.
    WordBreak::Kind kindAt(const unsigned char*& at, const unsigned char* end) noexcept
    {
        if (at >= end)
            return WordBreak::Kind::None;
        const Utf8Sequence decoded = decodeUtf8(at, end);
        if (decoded.length == 0) {
            ++at;
            return WordBreak::Kind::Other;
        }
        at += decoded.length;
        const WordBreak::Kind kind = WordBreak::of(decoded.code);
        while (at < end) {
            const Utf8Sequence next = decodeUtf8(at, end);
            if (next.length == 0 || WordBreak::of(next.code) != WordBreak::Kind::Extend)
                break;
            at += next.length;
        }
        return kind;
    }

    bool needsFarSide(WordBreak::Kind kind) noexcept
    {
        using Kind = WordBreak::Kind;
        return kind == Kind::MidLetter || kind == Kind::MidNum || kind == Kind::MidNumLet
            || kind == Kind::SingleQuote || kind == Kind::DoubleQuote;
    }

    bool isBoundaryAt(const unsigned char* begin, const unsigned char* at, const unsigned char* end) noexcept
    {
        using Kind = WordBreak::Kind;
        // Plain ASCII on both sides, the usual case: no character clings to another there.
        if (at > begin && at < end && at[-1] < 0x80 && at[0] < 0x80 && (at + 1 == end || at[1] < 0xCC)) {
            const Kind before = WordBreak::of(at[-1]);
            const Kind after = WordBreak::of(at[0]);
            if (!needsFarSide(before) && !needsFarSide(after))
                return WordBreak::isBoundary(Kind::Other, before, after, Kind::Other);
        }
        const unsigned char* back = at;
        const Kind before = kindBefore(begin, back);
        const Kind beforeBefore = needsFarSide(before) ? kindBefore(begin, back) : Kind::Other;
        const unsigned char* on = at;
        if (on < end && *on >= 0x80) {
            // A mark right at the place clings to the character before: no boundary there.
            const Utf8Sequence decoded = decodeUtf8(on, end);
            if (decoded.length != 0 && WordBreak::of(decoded.code) == Kind::Extend)
                return false;
        }
        const Kind after = kindAt(on, end);
        const Kind afterAfter = needsFarSide(after) ? kindAt(on, end) : Kind::Other;
        return WordBreak::isBoundary(beforeBefore, before, after, afterAfter);
    }

} // namespace

std::size_t JournalSearch::matchLengthAt(std::string_view bytes) const noexcept
{
    if (matchesNothing_)
        return 0;
    return lengthAt(bytes.data(), { bytes.data(), bytes.data() + bytes.size() });
}

std::size_t JournalSearch::lengthAt(const char* at, Window window) const noexcept
{
    const auto* const begin = reinterpret_cast<const unsigned char*>(window.begin);
    const auto* const start = reinterpret_cast<const unsigned char*>(at);
    const auto* const dataEnd = reinterpret_cast<const unsigned char*>(window.end);
    std::size_t length = 0;
    if (matchCase_) {
        length = static_cast<std::size_t>(window.end - at) >= query_.size()
                && std::memcmp(at, query_.data(), query_.size()) == 0
            ? query_.size()
            : 0;
    } else {
        length = foldedLengthAt(start, dataEnd);
    }
    if (length == 0)
        return 0;
    // A letter is not found without the marks that make it another one: "e" is not the start of
    // a decomposed "é" while diacritics matter.
    if (options_.matchDiacritics && pastMarks(start + length, dataEnd, 1) != start + length)
        return 0;
    if (options_.wholeWords
        && (!isBoundaryAt(begin, start, dataEnd) || !isBoundaryAt(begin, start + length, dataEnd)))
        return 0;
    return length;
}

// Candidates are the starts whose first byte and the byte after it can begin a match; each is
// checked in full. Sixteen starts (SSE2) or eight (a 64-bit word) are tested at once, with
// the second byte of each read one further on.
const char* JournalSearch::findMatch(
    const char* from, const char* limit, Window window, std::size_t& length) const
{
    const char* const dataEnd = window.end;
    const char* at = from;
    const std::size_t firstUnits = firstBytes_.units.size();
    const std::size_t secondUnits = secondBytes_.units.size();
    // candidates has a bit per start: bit i << shift for the start at + i.
    const auto check = [&](std::uint64_t candidates, int shift) -> const char* {
        for (; candidates != 0; candidates &= candidates - 1) {
            const char* const candidate = at + (std::countr_zero(candidates) >> shift);
            if (candidate >= limit)
                return limit;
            length = lengthAt(candidate, window);
            if (length != 0)
                return candidate;
        }
        return nullptr;
    };
#if defined(__x86_64__) && defined(__GNUC__)
    if (plainAndAccented_.used && hasAvx2()) {
        const PlainAndAccented& filter = plainAndAccented_;
        AccentedFilterBytes bytes {};
        for (std::size_t i = 0; i < 2; ++i) {
            // A unit left over repeats the first; a second byte that may be any matches every
            // byte with all its bits ignored, and one that must be beyond ASCII matches none.
            const ByteSet::Unit first = filter.plainFirst[std::min(i, filter.plainFirst.size() - 1)];
            bytes.firstValue[i] = first.value;
            bytes.firstIgnored[i] = first.ignoredBits;
            const ByteSet::Unit second = filter.anySecond ? ByteSet::Unit { 0xFF, 0xFF }
                : filter.plainSecond.empty()              ? ByteSet::Unit { 0x00, 0xFF }
                                             : filter.plainSecond[std::min(i, filter.plainSecond.size() - 1)];
            bytes.secondValue[i] = second.value;
            bytes.secondIgnored[i] = second.ignoredBits;
        }
        bytes.anyLeads = !filter.leads.empty();
        for (std::size_t i = 0; i < 4; ++i)
            bytes.leads[i] = filter.leads.empty() ? 0 : filter.leads[std::min(i, filter.leads.size() - 1)];
        while (const std::uint64_t candidates = nextCandidates(at, limit, dataEnd, bytes)) {
            if (const char* const match = check(candidates, 0))
                return match;
            at += 32;
        }
    } else
#endif
#if defined(__SSE2__)
        if (plainAndAccented_.used) {
        // Two plain forms of each character and the leads, in registers: a unit left over
        // repeats the first, and a second byte that may be any matches everything.
        const PlainAndAccented& filter = plainAndAccented_;
        const auto broadcast = [](unsigned char value) { return _mm_set1_epi8(static_cast<char>(value)); };
        const auto unit = [](const std::vector<ByteSet::Unit>& units, std::size_t i) {
            return units.empty() ? ByteSet::Unit { 0xFF, 0xFF } : units[std::min(i, units.size() - 1)];
        };
        const ByteSet::Unit first[2] = { unit(filter.plainFirst, 0), unit(filter.plainFirst, 1) };
        const ByteSet::Unit second[2]
            = { unit(filter.anySecond ? std::vector<ByteSet::Unit> {} : filter.plainSecond, 0),
                  unit(filter.anySecond ? std::vector<ByteSet::Unit> {} : filter.plainSecond, 1) };
        // A second character without plain forms: only bytes beyond ASCII may follow.
        const bool noPlainSecond = !filter.anySecond && filter.plainSecond.empty();
        const __m128i firstValue0 = broadcast(first[0].value);
        const __m128i firstIgnored0 = broadcast(first[0].ignoredBits);
        const __m128i firstValue1 = broadcast(first[1].value);
        const __m128i firstIgnored1 = broadcast(first[1].ignoredBits);
        // With every bit ignored, a value of 0 matches no byte.
        const __m128i secondValue0 = broadcast(noPlainSecond ? 0 : second[0].value);
        const __m128i secondIgnored0 = broadcast(noPlainSecond ? 0xFF : second[0].ignoredBits);
        const __m128i secondValue1 = broadcast(noPlainSecond ? 0 : second[1].value);
        const __m128i secondIgnored1 = broadcast(noPlainSecond ? 0xFF : second[1].ignoredBits);
        const auto scanWith = [&](auto leadCount) -> const char* {
            __m128i leads[std::max<std::size_t>(leadCount, 1)];
            for (std::size_t i = 0; i < leadCount; ++i)
                leads[i] = broadcast(filter.leads[i]);
            const auto candidatesAt = [&](const char* from) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
                const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 1));
                const __m128i plainFirst
                    = _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(bytes, firstIgnored0), firstValue0),
                        _mm_cmpeq_epi8(_mm_or_si128(bytes, firstIgnored1), firstValue1));
                // The next byte's own high bit lets through any byte beyond ASCII after the
                // first: an accented form of the second character, or a mark.
                const __m128i plainSecond = _mm_or_si128(next,
                    _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(next, secondIgnored0), secondValue0),
                        _mm_cmpeq_epi8(_mm_or_si128(next, secondIgnored1), secondValue1)));
                __m128i found = _mm_and_si128(plainFirst, plainSecond);
                // Tested whether or not the bytes hold any beyond ASCII: in text with accents
                // here and there, a branch on that is a guess that fails every other time.
                for (std::size_t i = 0; i < leadCount; ++i)
                    found = _mm_or_si128(found, _mm_cmpeq_epi8(bytes, leads[i]));
                return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(found)));
            };
            // Thirty-two starts at a time: one test of the candidates for both halves.
            for (; at < limit && dataEnd - at >= 33; at += 32) {
                const std::uint64_t candidates = candidatesAt(at) | candidatesAt(at + 16) << 16;
                if (candidates != 0) {
                    if (const char* const match = check(candidates, 0))
                        return match;
                }
            }
            return nullptr;
        };
        const char* match = nullptr;
        switch (filter.leads.size()) {
        case 0:
            match = scanWith(std::integral_constant<std::size_t, 0> {});
            break;
        case 1:
            match = scanWith(std::integral_constant<std::size_t, 1> {});
            break;
        case 2:
            match = scanWith(std::integral_constant<std::size_t, 2> {});
            break;
        case 3:
            match = scanWith(std::integral_constant<std::size_t, 3> {});
            break;
        default:
            match = scanWith(std::integral_constant<std::size_t, maxUnits> {});
            break;
        }
        if (match != nullptr)
            return match;
    } else if (firstUnits + secondUnits != 0) {
#else
    if (firstUnits + secondUnits != 0) {
#endif
#if defined(__SSE2__)
        using Vectors = __m128i[maxUnits];
        Vectors firstValues {};
        Vectors firstIgnored {};
        Vectors secondValues {};
        Vectors secondIgnored {};
        for (std::size_t i = 0; i < firstUnits; ++i) {
            firstValues[i] = _mm_set1_epi8(static_cast<char>(firstBytes_.units[i].value));
            firstIgnored[i] = _mm_set1_epi8(static_cast<char>(firstBytes_.units[i].ignoredBits));
        }
        for (std::size_t i = 0; i < secondUnits; ++i) {
            secondValues[i] = _mm_set1_epi8(static_cast<char>(secondBytes_.units[i].value));
            secondIgnored[i] = _mm_set1_epi8(static_cast<char>(secondBytes_.units[i].ignoredBits));
        }
        const auto hits
            = [](__m128i bytes, const Vectors& values, const Vectors& ignored, std::size_t units) {
                  __m128i found = _mm_cmpeq_epi8(_mm_or_si128(bytes, ignored[0]), values[0]);
                  for (std::size_t i = 1; i < units; ++i)
                      found = _mm_or_si128(found, _mm_cmpeq_epi8(_mm_or_si128(bytes, ignored[i]), values[i]));
                  return found;
              };
        for (; at < limit && dataEnd - at >= 17; at += 16) {
            __m128i found = _mm_set1_epi8(-1);
            if (firstUnits != 0)
                found = hits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), firstValues, firstIgnored,
                    firstUnits);
            if (secondUnits != 0)
                found = _mm_and_si128(found,
                    hits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1)), secondValues,
                        secondIgnored, secondUnits));
            const auto candidates = static_cast<std::uint32_t>(_mm_movemask_epi8(found));
            if (candidates != 0) {
                if (const char* const match = check(candidates, 0))
                    return match;
            }
        }
#else
        const auto hits = [](const ByteSet& set, std::uint64_t word) {
            std::uint64_t found = 0;
            for (const ByteSet::Unit& unit : set.units)
                found |= zeroBytes((word | everyByte(unit.ignoredBits)) ^ everyByte(unit.value));
            return found;
        };
        for (; at < limit && dataEnd - at >= 9; at += 8) {
            std::uint64_t found = ~std::uint64_t { 0 };
            if (firstUnits != 0)
                found &= hits(firstBytes_, load(at));
            if (secondUnits != 0)
                found &= hits(secondBytes_, load(at + 1));
            if (found != 0) {
                if (const char* const match = check(found, 3))
                    return match;
            }
        }
#endif
    }
    for (; at < limit; ++at) {
        const auto* const byte = reinterpret_cast<const unsigned char*>(at);
        if (firstBytes_.contains[byte[0]] && (dataEnd - at < 2 || secondBytes_.contains[byte[1]])) {
            length = lengthAt(at, window);
            if (length != 0)
                return at;
        }
    }
    return limit;
}

std::unique_ptr<char[]> JournalSearch::makeBuffer() const
{
    return std::make_unique_for_overwrite<char[]>(
        blockSize_ + maxMatchBytes_ + contextBefore_ + contextAfter_);
}

// Visits the matches that start in [from, to) in order. onMatch(match) returns the offset to
// go on from, or nothing to stop there. Each block holds the starts of blockSize bytes and
// the maxMatchBytes - 1 after them that a match starting late in the block may need; those
// are read again with the next block.
template <typename OnMatch>
JournalSearch::ScanEnd JournalSearch::scan(const ByteSource& source, char* buffer, std::uint64_t end,
    std::uint64_t from, std::uint64_t to, const std::stop_token& stop, OnMatch&& onMatch) const
{
    std::uint64_t position = from;
    if (matchesNothing_)
        return { std::max(position, to), false };
    while (position < std::min(to, end)) {
        if (stop.stop_requested())
            return { position, true };
        const std::uint64_t startsEnd = std::min({ to, end, position + blockSize_ });
        // Whole words read a little before and after, for the characters around a match.
        const std::uint64_t before = std::min<std::uint64_t>(position, contextBefore_);
        const std::uint64_t wanted = std::min(end, startsEnd + maxMatchBytes_ - 1 + contextAfter_) - position;
        const std::size_t read
            = source.readAt(position - before, buffer, static_cast<std::size_t>(before + wanted));
        const std::size_t got = read > before ? read - before : 0;
        if (got < wanted)
            end = position + got; // the file is shorter than it was: its text ends there
        const std::uint64_t limit = std::min(startsEnd, end);
        const Window window { buffer, buffer + before + got };
        const char* const data = buffer + before;
        const char* at = data;
        std::uint64_t next = limit;
        std::size_t length = 0;
        while ((at = findMatch(at, data + (limit - position), window, length)) < data + (limit - position)) {
            const Match match { position + static_cast<std::uint64_t>(at - data), length };
            const std::optional<std::uint64_t> goOn = onMatch(match);
            if (!goOn)
                return { match.offset, false };
            if (*goOn >= limit) {
                next = *goOn;
                break;
            }
            at = data + (*goOn - position);
        }
        position = next;
    }
    return { std::max(position, to), false };
}

std::optional<JournalSearch::Match> JournalSearch::findForward(
    const ByteSource& source, std::uint64_t end, std::uint64_t from, const std::stop_token& stop) const
{
    const auto buffer = makeBuffer();
    std::optional<Match> found;
    scan(source, buffer.get(), end, from, end, stop,
        [&found](const Match& match) -> std::optional<std::uint64_t> {
            found = match;
            return std::nullopt;
        });
    return found;
}

// The last match that starts in [from, to): blocks from the end backward, each searched
// forward for its last match.
std::optional<JournalSearch::Match> JournalSearch::findLast(const ByteSource& source, char* buffer,
    std::uint64_t end, std::uint64_t from, std::uint64_t to, const std::stop_token& stop, bool& stopped) const
{
    to = std::min(to, end);
    while (to > from) {
        const std::uint64_t blockStart = to - std::min<std::uint64_t>(to - from, blockSize_);
        std::optional<Match> last;
        const ScanEnd scanned = scan(source, buffer, end, blockStart, to, stop,
            [&last](const Match& match) -> std::optional<std::uint64_t> {
                last = match;
                return match.offset + 1;
            });
        if (scanned.stopped) {
            stopped = true;
            return std::nullopt;
        }
        if (last)
            return last;
        to = blockStart;
    }
    return std::nullopt;
}

std::optional<JournalSearch::Match> JournalSearch::findBackward(
    const ByteSource& source, std::uint64_t end, std::uint64_t before, const std::stop_token& stop) const
{
    if (matchesNothing_)
        return std::nullopt;
    const auto buffer = makeBuffer();
    bool stopped = false;
    return findLast(source, buffer.get(), end, 0, before, stop, stopped);
}

std::optional<JournalSearch::WrappedMatch> JournalSearch::findWrapping(const ByteSource& source,
    std::uint64_t end, std::uint64_t from, Direction direction, const std::stop_token& stop) const
{
    if (matchesNothing_)
        return std::nullopt;
    const auto buffer = makeBuffer();
    from = std::min(from, end);
    if (direction == Direction::Forward) {
        for (const bool wrapped : { false, true }) {
            std::optional<Match> found;
            const ScanEnd scanned = scan(source, buffer.get(), end, wrapped ? 0 : from, wrapped ? from : end,
                stop, [&found](const Match& match) -> std::optional<std::uint64_t> {
                    found = match;
                    return std::nullopt;
                });
            if (found)
                return WrappedMatch { *found, wrapped };
            if (scanned.stopped)
                return std::nullopt;
        }
        return std::nullopt;
    }
    bool stopped = false;
    if (const auto found = findLast(source, buffer.get(), end, 0, from, stop, stopped))
        return WrappedMatch { *found, false };
    if (stopped)
        return std::nullopt;
    if (const auto found = findLast(source, buffer.get(), end, from, end, stop, stopped))
        return WrappedMatch { *found, true };
    return std::nullopt;
}

std::vector<JournalSearch::Match> JournalSearch::matchesIn(const ByteSource& source, std::uint64_t end,
    std::uint64_t from, std::uint64_t to, const std::stop_token& stop) const
{
    std::vector<Match> found;
    if (matchesNothing_ || from >= to)
        return found;
    const auto buffer = makeBuffer();
    const std::uint64_t reach = maxMatchBytes_ - 1;
    scan(source, buffer.get(), end, from - std::min(from, reach), to, stop,
        [&found, from](const Match& match) -> std::optional<std::uint64_t> {
            if (match.end() > from)
                found.push_back(match);
            return match.end();
        });
    return found;
}

std::vector<std::uint64_t> JournalSearch::firstMatchPerRange(
    const ByteSource& source, std::uint64_t end, std::uint64_t ranges, const std::stop_token& stop) const
{
    std::vector<std::uint64_t> offsets;
    if (matchesNothing_ || ranges == 0)
        return offsets;
    const std::uint64_t width = std::max<std::uint64_t>((end + ranges - 1) / ranges, 1);
    const auto buffer = makeBuffer();
    scan(source, buffer.get(), end, 0, end, stop,
        [&offsets, width](const Match& match) -> std::optional<std::uint64_t> {
            offsets.push_back(match.offset);
            // On to the next range: the rest of this one adds nothing.
            return (match.offset / width + 1) * width;
        });
    return offsets;
}

JournalSearch::Tally JournalSearch::count(const ByteSource& source, std::uint64_t end, std::uint64_t from,
    std::uint64_t to, const std::stop_token& stop) const
{
    Tally tally;
    if (matchesNothing_) {
        tally.resumeAt = std::max(from, to);
        return tally;
    }
    const auto buffer = makeBuffer();
    const ScanEnd scanned = scan(source, buffer.get(), end, from, to, stop,
        [&tally](const Match& match) -> std::optional<std::uint64_t> {
            ++tally.matches;
            return match.end();
        });
    tally.resumeAt = scanned.position;
    tally.stopped = scanned.stopped;
    return tally;
}

} // namespace journal
