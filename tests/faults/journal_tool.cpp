// One Save or one view of the journal in the working directory, as the window does it, for
// the tests that run a save under strace's fault injection. Prints the message the window
// would show, or "no error". Usage:
//   journal_tool save NOTE
//   journal_tool view
//   journal_tool retry NOTE [FILE_SIZE_LIMIT]   a window that saves NOTE (under the file size
//       limit, when given), then for each line on its input saves again, as a user does who
//       was told "Disk Full": a line is added to NOTE, as the user who changed the note
//       first (an empty line saves NOTE); "limited" before it saves under the limit again
// A NOTE of "@FILE" is the file's bytes, for notes longer than an argument may be.
#include "journal/base/JournalError.h"
#include "journal/store/JournalFile.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>

namespace {

void report(const std::function<void()>& command)
{
    try {
        command();
        std::printf("no error\n");
    } catch (const journal::JournalError& error) {
        std::printf("%s\n", error.what());
    }
    std::fflush(stdout);
}

std::string noteOf(const char* argument)
{
    if (argument[0] != '@')
        return argument;
    std::ifstream file(argument + 1, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

void save(const std::string& note)
{
    journal::JournalFile::openForAppend().appendEntry({ "2012-6-15(friday)9:5  ", note, "\r\n" });
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    if (std::strcmp(argv[1], "save") == 0 && argc == 3)
        report([&] { save(noteOf(argv[2])); });
    else if (std::strcmp(argv[1], "view") == 0)
        report([] { journal::JournalFile::openForReading(); });
    else if (std::strcmp(argv[1], "retry") == 0 && (argc == 3 || argc == 4)) {
        rlimit previous {};
        ::getrlimit(RLIMIT_FSIZE, &previous);
        if (argc == 4) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit { std::strtoull(argv[3], nullptr, 10), previous.rlim_max };
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        rlimit limited {};
        ::getrlimit(RLIMIT_FSIZE, &limited);
        const std::string first = noteOf(argv[2]);
        report([&] { save(first); });
        ::setrlimit(RLIMIT_FSIZE, &previous);
        // The user presses Save again for every line, until the window closes.
        for (std::string line; std::getline(std::cin, line);) {
            const bool underLimit = line.starts_with("limited");
            const std::string note = first + line.substr(underLimit ? 7 : 0);
            if (underLimit)
                ::setrlimit(RLIMIT_FSIZE, &limited);
            report([&] { save(note); });
            ::setrlimit(RLIMIT_FSIZE, &previous);
        }
    } else
        return 2;
    return 0;
}
