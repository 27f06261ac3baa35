#include "journal/search/JournalSearch.h"

#include "journal/base/Utf8.h"
#include "journal/read/ByteSource.h"
#include "journal/search/CaseFolding.h"
#include "journal/search/Diacritics.h"
#include "journal/search/WordBreak.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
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
    for (std::size_t i = 0; i < codes.size() && !matchCase_; ++i) {
        folded_.push_back(key(codes[i]));
        std::size_t longest = 0;
        for (const char32_t variant : variants(codes[i])) {
            const std::string bytes = utf8Of(variant);
            longest = std::max(longest, bytes.size());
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
    fill(firstBytes_, std::move(first));
    if (secondIsAny)
        std::fill(std::begin(secondBytes_.contains), std::end(secondBytes_.contains), true);
    else
        fill(secondBytes_, std::move(second));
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
    if (firstUnits + secondUnits != 0) {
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
