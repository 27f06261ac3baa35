/*
 * Holds the cursor and selection anchor over a set of journal rows, and finds characters, words
 * and lines in the rows' shown text. Places are a row and an offset in UTF-16 units of that text,
 * which rowText() decodes from the row's bytes and caches. The last functions convert between such
 * places and byte offsets in the journal, going back to the bytes because the two counts can
 * differ. Replacing the rows resets the cache, cursor and anchor together, as they only have
 * meaning for the rows they came from.
 */
#include "reader/JournalViewModel.h"

#include "journal/read/JournalLines.h"
#include "journal/read/ViewText.h"

#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>

namespace {

// Rows whose shown text is kept; enough for several screens and for a word move's lookups.
constexpr std::size_t shownCacheLimit = 2048;

// The punctuation that Qt's text editors stop at as a word of its own.
bool isWordSeparator(QChar c)
{
    static constexpr char16_t separators[] = u".,?!@#$:;-<>[](){}=/+%&^*'\"`~|\\";
    // The array ends with a terminating zero; stopping one short keeps a zero character in the
    // text from counting as punctuation. The underscore is not listed, so "foo_bar" is one word.
    return std::find(std::begin(separators), std::end(separators) - 1, c.unicode())
        != std::end(separators) - 1;
}

bool isSpaceAt(const QString& text, int at)
{
    // Joins a surrogate pair into one code point before testing it; a lone half is tested as it
    // stands. The index must be inside the text.
    const char32_t code = at + 1 < text.size() && text[at].isHighSurrogate() && text[at + 1].isLowSurrogate()
        ? QChar::surrogateToUcs4(text[at], text[at + 1])
        : text[at].unicode();
    return QChar::isSpace(code);
}

} // namespace

JournalViewModel::JournalViewModel()
    : rows_(std::make_shared<journal::JournalLines>())
{
}

void JournalViewModel::setRows(std::shared_ptr<const journal::JournalRows> rows)
{
    // The pointer must not be null, as the other methods use it unchecked. Layouts built from the
    // former rows are not dropped here; JournalViewLayout::invalidate() does that.
    rows_ = std::move(rows);
    shown_.clear();
    cursor_ = anchor_ = {};
}

QString JournalViewModel::rowText(std::size_t row) const
{
    if (const auto found = shown_.find(row); found != shown_.end())
        return found->second;
    // Emptied whole before adding, so it never exceeds the limit. Callers hold their own QString,
    // which clearing does not affect.
    if (shown_.size() >= shownCacheLimit)
        shown_.clear();
    const std::u16string text = journal::ViewText::fromBytes(rows_->row(row));
    return shown_
        .emplace(
            row, QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size())))
        .first->second;
}

void JournalViewModel::trimCache() const { shown_.clear(); }

void JournalViewModel::moveCursor(ViewPosition to, bool extend)
{
    // The place is stored as given; clamped() is there for one that may lie outside the text.
    cursor_ = to;
    if (!extend)
        anchor_ = to;
}

void JournalViewModel::select(ViewPosition anchor, ViewPosition cursor)
{
    anchor_ = anchor;
    cursor_ = cursor;
}

void JournalViewModel::selectAll() { select(start(), end()); }

ViewPosition JournalViewModel::end() const
{
    // Relies on there being at least one row, since the count is unsigned.
    const std::size_t last = rowCount() - 1;
    return { last, rowLength(last) };
}

ViewPosition JournalViewModel::clamped(ViewPosition at) const
{
    // A row past the last gives the end of the text, whatever the offset. Otherwise only the
    // offset is limited: 9 in a row of length 5 becomes 5.
    if (at.row >= rowCount())
        return end();
    at.offset = std::clamp(at.offset, 0, rowLength(at.row));
    return at;
}

ViewPosition JournalViewModel::nextCharacter(ViewPosition from) const
{
    const QString text = rowText(from.row);
    if (from.offset < text.size()) {
        // Moves by grapheme, so the cursor doesn't stop between a letter and its combining mark or
        // inside a surrogate pair.
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
        graphemes.setPosition(from.offset);
        return { from.row, static_cast<int>(graphemes.toNextBoundary()) };
    }
    return from.row + 1 < rowCount() ? ViewPosition { from.row + 1, 0 } : from;
}

ViewPosition JournalViewModel::previousCharacter(ViewPosition from) const
{
    if (from.offset > 0) {
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, rowText(from.row));
        graphemes.setPosition(from.offset);
        return { from.row, static_cast<int>(graphemes.toPreviousBoundary()) };
    }
    // At the very start of the text the place comes back unchanged, which callers can take as the
    // end of the walk.
    return from.row > 0 ? ViewPosition { from.row - 1, rowLength(from.row - 1) } : from;
}

ViewPosition JournalViewModel::nextWord(ViewPosition from) const
{
    const QString text = rowText(from.row);
    if (from.offset >= text.size())
        return from.row + 1 < rowCount() ? ViewPosition { from.row + 1, 0 } : from;
    // An unlaid layout is Qt's own word finder; it needs no font metrics.
    const QTextLayout layout(text);
    return { from.row, layout.nextCursorPosition(from.offset, QTextLayout::SkipWords) };
}

ViewPosition JournalViewModel::previousWord(ViewPosition from) const
{
    if (from.offset <= 0)
        return from.row > 0 ? ViewPosition { from.row - 1, rowLength(from.row - 1) } : from;
    const QTextLayout layout(rowText(from.row));
    return { from.row, layout.previousCursorPosition(from.offset, QTextLayout::SkipWords) };
}

std::pair<ViewPosition, ViewPosition> JournalViewModel::wordAt(ViewPosition at) const
{
    const QString text = rowText(at.row);
    const int length = static_cast<int>(text.size());
    // The start: as Qt's editors, the word that the place is in or ends.
    int start = at.offset;
    // At the row's end, just after a space or punctuation, no word is taken: "foo." at offset 4
    // gives an empty range there.
    if (start > 0 && !(start == length && (isSpaceAt(text, start - 1) || isWordSeparator(text[start - 1])))) {
        const QTextLayout layout(text);
        // Searching from one further on keeps a place at a word's start in that word. In "foo bar"
        // at 4, the search from 5 finds 4, while one from 4 would go back to 0. At 3 it finds 0,
        // and so "foo".
        start = layout.previousCursorPosition(start < length ? start + 1 : start, QTextLayout::SkipWords);
    }
    int end = start;
    if (end < length) {
        // A run of punctuation is taken as one piece: in "a->b" at offset 1 the range is 1 to 3.
        if (isWordSeparator(text[end])) {
            while (++end < length && isWordSeparator(text[end])) { }
        } else {
            while (end < length && !isSpaceAt(text, end) && !isWordSeparator(text[end]))
                ++end;
        }
    }
    return { { at.row, start }, { at.row, end } };
}

std::pair<ViewPosition, ViewPosition> JournalViewModel::lineAt(ViewPosition at) const
{
    // Rows cut from one long line have no line break between them.
    std::size_t first = at.row;
    while (first > 0 && rows_->lineBreak(first - 1).empty())
        --first;
    std::size_t last = at.row;
    while (last + 1 < rowCount() && rows_->lineBreak(last).empty())
        ++last;
    // The range takes in the line break by ending at the next row's start. If rows 3 to 5 are one
    // long line, row 4 gives row 3 to the start of row 6. The last line has no next row and ends
    // at its own length.
    const ViewPosition after
        = last + 1 < rowCount() ? ViewPosition { last + 1, 0 } : ViewPosition { last, rowLength(last) };
    return { { first, 0 }, after };
}

QString JournalViewModel::text(ViewPosition from, ViewPosition to) const
{
    QString text;
    // The places must be in order; a start row after the end row gives an empty text. Each row but
    // the last adds its own line break as stored, which is empty between rows cut from one line,
    // so these join seamlessly.
    for (std::size_t row = from.row; row <= to.row && row < rowCount(); ++row) {
        const QString shown = rowText(row);
        const int start = row == from.row ? from.offset : 0;
        const int end = row == to.row ? to.offset : static_cast<int>(shown.size());
        text += QStringView(shown).mid(start, end - start);
        if (row != to.row) {
            const std::string_view lineBreak = rows_->lineBreak(row);
            text += QLatin1String(lineBreak.data(), static_cast<qsizetype>(lineBreak.size()));
        }
    }
    return text;
}

std::size_t JournalViewModel::byteOffset(ViewPosition at) const
{
    // Counted from the row's start, not the journal's; a negative offset counts as 0.
    return journal::ViewText::bytesBefore(
        rows_->row(at.row), static_cast<std::size_t>(std::max(at.offset, 0)));
}

int JournalViewModel::shownOffset(std::size_t row, std::size_t byteOffset) const
{
    // The bytes need a name of their own, since the view below points into them. Decoding just the
    // part before the offset and measuring it gives the shown offset; one past the row's end gives
    // the full shown length.
    const std::string bytes = rows_->row(row);
    return static_cast<int>(
        journal::ViewText::fromBytes(std::string_view(bytes).substr(0, byteOffset)).size());
}

ViewPosition JournalViewModel::positionOfByte(std::uint64_t offset) const
{
    const journal::JournalRows::RowPosition at = rows_->rowAt(offset);
    return { at.row, shownOffset(at.row, at.offset) };
}

std::uint64_t JournalViewModel::journalOffset(ViewPosition at) const
{
    // The reverse of positionOfByte(): a place 12 bytes into a row that starts at 1000 is 1012.
    return rows_->rowStart(at.row) + byteOffset(at);
}
