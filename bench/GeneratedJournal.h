#pragma once

#include <cstdint>
#include <filesystem>

// The benchmarks' journals: entry lines of the shape people write (a stamp, a note of a few to
// a hundred-odd characters, now and then a second line), made once under the temporary
// directory and reused by later runs.
namespace GeneratedJournal {

void write(const std::filesystem::path& file, std::int64_t bytes);
// A directory holding such a journal, MyNotes.txt, of at least the given size.
std::filesystem::path directory(std::int64_t bytes);

} // namespace GeneratedJournal
