#pragma once

#include "journal/search/JournalSearch.h"

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace journal {

class ByteSource;

// Finds, a slice at a time, the entries of the journal that hold a match of a search: each
// whole, from the line that begins it (see entryStamp; the text before the first stamp is an
// entry of its own) up to the next entry's first line, with the number of rows it makes. A
// slice's bytes are read from the journal once, for the search and for the look back from a
// match to its entry's first line and on to the next entry's; only an entry reaching outside
// the slice has more read.
//
// While the journal still loads, the text searched ends where its rows are settled; an entry
// that reaches that end may go on in what has not arrived, so it is not given. The search
// stops before it, and resumePoint() says where a search of the grown text goes on.
class MatchingEntries {
public:
    struct Entry {
        // The entry's bytes in the journal, its line breaks included.
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        // The rows its bytes make (see JournalRows).
        std::size_t rows = 0;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // Where a search goes on: the earliest an entry may start (the end of the last entry
    // given), and where the matches are looked for.
    struct Resume {
        std::uint64_t entryFloor = 0;
        std::uint64_t searchFrom = 0;
        friend bool operator==(const Resume&, const Resume&) = default;
    };

    // The text ends at end; textComplete says whether end is the end of the whole journal
    // rather than of the part loaded so far.
    MatchingEntries(JournalSearch search, std::uint64_t end, bool textComplete);
    MatchingEntries(JournalSearch search, std::uint64_t end, bool textComplete, Resume from);

    // Looks on over about maxBytes more of the text and appends the entries found to found;
    // true once the search is done. A stop request ends the step early, to go on later.
    bool step(const ByteSource& source, std::uint64_t maxBytes, std::vector<Entry>& found,
        const std::stop_token& stop = {});
    bool done() const noexcept { return done_; }
    // How far the search has come, for a progress display.
    std::uint64_t position() const noexcept { return resume_.searchFrom; }
    std::uint64_t end() const noexcept { return end_; }
    // Where a search of the text grown past end goes on, once done().
    Resume resumePoint() const noexcept { return resume_; }

private:
    struct Scanned {
        std::uint64_t end = 0;
        std::size_t rows = 0;
        // The entry reached the text's end before its next entry began, in a text still loading.
        bool open = false;
    };

    // The first line of the entry that holds the byte at: the last line at or before it, and
    // after floor, that begins with a stamp, else floor.
    std::uint64_t entryStart(const ByteSource& source, std::uint64_t at, std::uint64_t floor);
    // Reads an entry from its first line on to the next entry's first line, counting its rows.
    Scanned scanEntry(const ByteSource& source, std::uint64_t start);
    // Whether the line at offset (a line start) begins with a stamp; bytes holds the text from
    // offset on, as far as it was read.
    static bool beginsEntry(std::string_view bytes) noexcept;
    // The text's bytes in [from, to) (fewer at the text's end), kept in a window that later
    // reads near them are served from.
    std::string_view bytes(const ByteSource& source, std::uint64_t from, std::uint64_t to);

    JournalSearch search_;
    std::uint64_t end_;
    bool complete_;
    Resume resume_;
    bool done_ = false;
    std::string window_;
    std::uint64_t windowStart_ = 0;
};

} // namespace journal
