// Any bytes as a journal to view: its rows and line breaks put together give back the bytes,
// no row holds a line break or is too long, and what a row shows is well-formed UTF-16 no
// longer than the row's bytes, each byte 0 shown as U+2400.
#include "journal/read/JournalLines.h"
#include "journal/read/ViewText.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const journal::JournalLines lines(bytes);
    std::string joined;
    for (std::size_t i = 0; i < lines.rowCount(); ++i) {
        const std::string_view row = lines.rowView(i);
        if (row.find_first_of("\r\n") != std::string_view::npos)
            fail("a row holds a line break");
        if (row.size() > journal::JournalLines::maxRowBytes)
            fail("a row is too long");
        joined.append(row).append(lines.lineBreak(i));

        const std::u16string shown = journal::ViewText::fromBytes(row);
        if (shown.size() > row.size())
            fail("more characters than bytes");
        for (std::size_t k = 0; k < shown.size(); ++k) {
            const char16_t c = shown[k];
            if (c == 0)
                fail("a byte 0 was shown as is");
            if (c >= 0xD800 && c <= 0xDBFF
                && (k + 1 == shown.size() || shown[k + 1] < 0xDC00 || shown[k + 1] > 0xDFFF))
                fail("a lone high surrogate");
            if (c >= 0xDC00 && c <= 0xDFFF && (k == 0 || shown[k - 1] < 0xD800 || shown[k - 1] > 0xDBFF))
                fail("a lone low surrogate");
        }
    }
    if (joined != bytes)
        fail("rows and breaks do not give back the text");
    return 0;
}
