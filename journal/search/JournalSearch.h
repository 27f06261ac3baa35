#pragma once

#include "journal/search/SearchMatch.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace journal {

class ByteSource;

// A find-bar query compiled for searching the journal's bytes where they lie: the text is
// read block by block from a ByteSource, never decoded or copied as a whole, so a search adds
// a block buffer (about blockSize bytes) and nothing that grows with the journal.
//
// A match is a run of well-formed UTF-8 characters that equals the query, character for
// character, after simple Unicode case folding unless the case must match. It therefore
// starts and ends on character boundaries, never takes in an ill-formed byte, and never
// spans a line break (a query with a CR or LF, as well as an empty or ill-formed one,
// matches nothing). With folding a match may be longer or shorter in bytes than the query:
// the Kelvin sign is three bytes, "k" one.
//
// Offsets are bytes of the journal. Every operation takes the end of the text shown (the
// first 0x1A byte or the journal's length); nothing at or after it is read or found. A
// source that turns out shorter than that end ends the text where it ends.
//
// All operations are const and may run on any thread, several at once. Each one checks its
// stop token between blocks; a stopped operation returns as if nothing more were found, and
// whoever stopped it discards the answer. Errors reading the source (JournalError) pass
// through.
//
// Text is tested sixteen bytes at a time for the bytes a match can begin with, and only
// those places are checked in full. A check is as long as the query, so a text made to
// nearly match everywhere ("aaaa..." for "aaa...ab") costs the query's length per byte; the
// stop token bounds that.
class JournalSearch {
public:
    static constexpr std::size_t defaultBlockSize = std::size_t { 1 } << 20;

    using Match = SearchMatch;

    struct WrappedMatch {
        Match match;
        // The match lies on the other side of the starting offset: the search went past the
        // end of the text (forward) or its beginning (backward) to find it.
        bool wrapped = false;
        friend bool operator==(const WrappedMatch&, const WrappedMatch&) = default;
    };

    enum class Direction { Forward, Backward };

    // One slice of a count: matches found, and where the next slice goes on. resumeAt is past
    // the slice's end when the last match ran over it, so that slices never count a match
    // twice nor one that overlaps the one before.
    struct Tally {
        std::uint64_t matches = 0;
        std::uint64_t resumeAt = 0;
        bool stopped = false;
    };

    struct Options {
        // Letters match only in the case typed.
        bool matchCase = false;
        // A match starts and ends at word boundaries (Unicode's default word boundaries).
        bool wholeWords = false;
        // Without it, a letter with diacritics matches the letter without them ("resume"
        // finds "résumé", in composed and decomposed form), and a mark of the query is left
        // out.
        bool matchDiacritics = true;
        friend bool operator==(const Options&, const Options&) = default;
    };

    // query is UTF-8. blockSize is how much is read at once; tests make it small.
    JournalSearch(std::string_view query, Options options, std::size_t blockSize = defaultBlockSize);
    JournalSearch(std::string_view query, bool matchCase, std::size_t blockSize = defaultBlockSize)
        : JournalSearch(query, Options { matchCase, false, true }, blockSize)
    {
    }

    const std::string& query() const noexcept { return query_; }
    const Options& options() const noexcept { return options_; }
    bool matchCase() const noexcept { return matchCase_; }
    // No text can match: the query is empty, has a line break or is not UTF-8.
    bool matchesNothing() const noexcept { return matchesNothing_; }
    // The longest a match can be in bytes.
    std::size_t maxMatchBytes() const noexcept { return maxMatchBytes_; }

    // The length of the match that starts at bytes[0], or 0 if none does; bytes is the text
    // from there on (maxMatchBytes() of it are enough).
    std::size_t matchLengthAt(std::string_view bytes) const noexcept;

    // The first match that starts at or after from.
    std::optional<Match> findForward(const ByteSource& source, std::uint64_t end, std::uint64_t from,
        const std::stop_token& stop = {}) const;
    // The last match that starts before before.
    std::optional<Match> findBackward(const ByteSource& source, std::uint64_t end, std::uint64_t before,
        const std::stop_token& stop = {}) const;
    // Forward: the first match starting at or after from, else the first in the text.
    // Backward: the last match starting before from, else the last in the text.
    // Find Next goes on from the current match's end, Find Previous from its start, and
    // typing from its start, so that a longer query keeps the match while it still fits.
    std::optional<WrappedMatch> findWrapping(const ByteSource& source, std::uint64_t end, std::uint64_t from,
        Direction direction, const std::stop_token& stop = {}) const;

    // Every match that overlaps [from, to), in order, for highlighting the rows on screen
    // (one that starts before from is included, for a long line cut into rows). Matches
    // never overlap each other: after a match the search goes on at its end, as a text
    // editor's Find Next does. For a query that can overlap itself ("aa" in "aaaa") the
    // split starts from the earliest match that can reach into the range, so it can differ
    // from the split of a count from the top of the text.
    std::vector<Match> matchesIn(const ByteSource& source, std::uint64_t end, std::uint64_t from,
        std::uint64_t to, const std::stop_token& stop = {}) const;

    // Cuts the text into ranges of equal size (the last one shorter) and gives the offset of the
    // first match in each range that has one, in order: where a scroll bar's ticks go. Each
    // range is searched only up to its first match.
    std::vector<std::uint64_t> firstMatchPerRange(const ByteSource& source, std::uint64_t end,
        std::uint64_t ranges, const std::stop_token& stop = {}) const;

    // Counts the matches that start in [from, to), each going on at the previous one's end.
    // A stopped count returns what it counted with where to go on; MatchCounter runs this in
    // slices.
    Tally count(const ByteSource& source, std::uint64_t end, std::uint64_t from, std::uint64_t to,
        const std::stop_token& stop = {}) const;

private:
    // What every first byte of a match can be, and every second one: contains decides; units
    // are the same values (two that differ in one bit, as ASCII's cases do, as one value with
    // that bit ignored) for testing many bytes of text at once. No units: too many values, or
    // any byte, and only contains tests.
    struct ByteSet {
        struct Unit {
            unsigned char value;
            unsigned char ignoredBits;
        };
        std::vector<Unit> units;
        bool contains[256] = {};
    };

    // The bytes read around the place being checked.
    struct Window {
        const char* begin;
        const char* end;
    };

    struct ScanEnd {
        std::uint64_t position;
        bool stopped;
    };

    template <typename OnMatch>
    ScanEnd scan(const ByteSource& source, char* buffer, std::uint64_t end, std::uint64_t from,
        std::uint64_t to, const std::stop_token& stop, OnMatch&& onMatch) const;
    std::optional<Match> findLast(const ByteSource& source, char* buffer, std::uint64_t end,
        std::uint64_t from, std::uint64_t to, const std::stop_token& stop, bool& stopped) const;
    std::unique_ptr<char[]> makeBuffer() const;
    std::size_t lengthAt(const char* at, Window window) const noexcept;
    // What a character of the text or the query is compared as.
    char32_t key(char32_t c) const noexcept;
    // Every code point whose key is c's, c among them.
    std::vector<char32_t> variants(char32_t c) const;
    // Past at most most nonspacing marks at at.
    static const unsigned char* pastMarks(
        const unsigned char* at, const unsigned char* dataEnd, std::size_t most) noexcept;
    std::size_t foldedLengthAt(const unsigned char* at, const unsigned char* dataEnd) const noexcept;
    // The next match starting in [from, limit), with bytes up to dataEnd to check it against.
    const char* findMatch(const char* from, const char* limit, Window window, std::size_t& length) const;

    std::string query_;
    Options options_;
    bool matchCase_;
    std::size_t blockSize_;
    bool matchesNothing_ = false;
    std::size_t maxMatchBytes_ = 0;
    // How much is read before and after a block, to check what lies around a match.
    std::size_t contextBefore_ = 0;
    std::size_t contextAfter_ = 0;
    std::vector<char32_t> folded_;
    ByteSet firstBytes_;
    ByteSet secondBytes_;
    // Without diacritics, a letter's accented forms make too many first and second bytes to
    // test at once. The first character is then tested by its plain forms, each followed by
    // a plain form of the second character or by any byte beyond ASCII (an accented form, a
    // mark), and by the lead bytes of its accented forms, which only a text beyond ASCII can
    // hold: ASCII text goes at the plain search's pace.
    struct PlainAndAccented {
        bool used = false;
        std::vector<ByteSet::Unit> plainFirst;
        std::vector<ByteSet::Unit> plainSecond;
        std::vector<unsigned char> leads;
        bool anySecond = false;
    };
    void usePlainAndAccented(std::vector<unsigned char> plainFirst, std::vector<unsigned char> plainSecond,
        bool anySecond, std::vector<unsigned char> leads);
    PlainAndAccented plainAndAccented_;
    // The query's keys as bytes when all are ASCII, to check an ASCII candidate byte by byte.
    std::string asciiKeys_;
};

} // namespace journal
