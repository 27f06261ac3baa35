/*
 * Builds pseudo-random journals of stamped entries, all dated 2024 in no order, and keeps them for
 * later runs. A request for a directory picks one named after the size and has the file written
 * only when it is missing or too short. The text is put together in memory and written in one go,
 * so making a journal takes about its size in memory.
 */
#include "bench/GeneratedJournal.h"

#include <fstream>
#include <iterator>
#include <string>

namespace GeneratedJournal {

void write(const std::filesystem::path& file, std::int64_t bytes)
{
    static const char* const words[] = { "buy", "milk", "call", "the", "plumber", "about", "tap", "meeting",
        "moved", "to", "Tuesday", "remember", "birthday", "present", "for", "Anna", "book", "train",
        "tickets", "idea:", "journal", "view", "faster", "née", "café", "€12" };
    std::string text;
    // The loop overshoots by less than one entry, at most 247 bytes (22 words of 8 letters), so
    // the text never has to be reallocated.
    text.reserve(static_cast<std::size_t>(bytes) + 256);
    std::uint32_t random = 12345;
    const auto next = [&random] { return random = random * 1103515245 + 12345, (random >> 16) & 0x7fff; };
    while (static_cast<std::int64_t>(text.size()) < bytes) {
        text += "2024-" + std::to_string(1 + next() % 12) + "-" + std::to_string(1 + next() % 28)
            + "(thursday)" + std::to_string(next() % 24) + ":" + std::to_string(next() % 60) + "  ";
        const unsigned count = 3 + next() % 20;
        for (unsigned i = 0; i < count; ++i) {
            text += words[next() % std::size(words)];
            text += i + 1 == count ? "" : (next() % 16 == 0 ? "\r\n" : " ");
        }
        text += "\r\n";
    }
    std::ofstream(file, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::filesystem::path directory(std::int64_t bytes)
{
    const auto directory
        = std::filesystem::temp_directory_path() / ("quillomat-bench-" + std::to_string(bytes));
    const auto file = directory / "MyNotes.txt";
    std::filesystem::create_directories(directory);
    if (!std::filesystem::exists(file) || static_cast<std::int64_t>(std::filesystem::file_size(file)) < bytes)
        write(file, bytes);
    return directory;
}

} // namespace GeneratedJournal
