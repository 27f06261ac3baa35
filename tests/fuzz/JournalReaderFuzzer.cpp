// Any bytes as a journal: reading it gives exactly the bytes before the first Ctrl-Z, and
// appending an entry leaves them in front of it untouched.
#include "journal/store/JournalFile.h"
#include "tests/support/ViewedText.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

// Aborting is what makes the fuzzer report the input. It also skips atexit handlers, so the
// scratch directory stays behind.
void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

} // namespace

// At namespace scope because the atexit handler must be a lambda without captures.
std::filesystem::path scratch;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char directory[] = "/tmp/quillomat-fuzz-XXXXXX";
    if (!::mkdtemp(directory) || ::chdir(directory) != 0)
        fail("no scratch directory");
    scratch = directory;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before it is opened for reading.
    std::ofstream(journal::journalName, std::ios::binary | std::ios::trunc) << bytes;

    std::string read = viewedText(journal::JournalFile::openForReading());
    // For "ab\x1acd" the view must be "ab"; without a Ctrl-Z, find gives npos and substr keeps
    // everything.
    if (read != bytes.substr(0, bytes.find('\x1a')))
        fail("the viewed text is not the bytes up to the first Ctrl-Z");

    journal::JournalFile::openForAppend().appendEntry("entry\r\n");
    std::ifstream file(journal::journalName, std::ios::binary);
    const std::string after { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
    // Bytes after a Ctrl-Z must survive too: the entry belongs after "ab\x1acd", not after "ab".
    if (after != bytes + "entry\r\n")
        fail("append changed what was there");
    return 0;
}
