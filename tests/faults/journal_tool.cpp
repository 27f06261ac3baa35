// One Save or one view of the journal in the working directory, as the window does it, for
// the tests that run a save under strace's fault injection. Prints the message the window
// would show, or "no error". Usage: journal_tool save NOTE | journal_tool view
#include "journal/base/JournalError.h"
#include "journal/store/JournalFile.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    try {
        if (std::strcmp(argv[1], "save") == 0 && argc == 3)
            journal::JournalFile::openForAppend().appendEntry({ "2012-6-15(friday)9:5  ", argv[2], "\r\n" });
        else if (std::strcmp(argv[1], "view") == 0)
            journal::JournalFile::openForReading();
        else
            return 2;
    } catch (const journal::JournalError& error) {
        std::printf("%s\n", error.what());
        return 0;
    }
    std::printf("no error\n");
    return 0;
}
