#pragma once

#include "journal/store/IntentRecord.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

// Where the record of a save of the journal `name` is, in the state directory the tests use
// (see ScratchDirectory); empty when the journal is missing.
inline std::string recordPath(const std::string& name = "MyNotes.txt")
{
    struct stat status { };
    if (::stat(name.c_str(), &status) != 0)
        return {};
    const char* state = std::getenv("XDG_STATE_HOME");
    return std::string(state ? state : "") + "/quillomat/" + journal::IntentRecord::nameFor(status);
}

// True when a record of the journal holds an unfinished save.
inline bool hasPendingRecord(const std::string& name = "MyNotes.txt")
{
    struct stat status { };
    const std::string path = recordPath(name);
    return !path.empty() && ::stat(path.c_str(), &status) == 0 && status.st_size > 0;
}
