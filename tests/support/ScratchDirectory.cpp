#include "tests/support/ScratchDirectory.h"

#include <unistd.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

ScratchDirectory::ScratchDirectory()
{
    previous_ = std::filesystem::current_path().string();
    std::string pattern = (std::filesystem::temp_directory_path() / "quillomat-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    // Unprivileged children must be able to reach the journal inside; sticky, as /tmp is, so
    // that what they make inside is theirs alone, a home or a state directory among them.
    std::filesystem::permissions(path_, std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
    std::filesystem::current_path(path_);
    // Records of unfinished saves go to a state directory of the test's own, beside it.
    if (const char* state = std::getenv("XDG_STATE_HOME"))
        previousState_ = state;
    std::filesystem::create_directory(path_ + "-state");
    std::filesystem::permissions(path_ + "-state", std::filesystem::perms::owner_all);
    ::setenv("XDG_STATE_HOME", (path_ + "-state").c_str(), 1);
}

ScratchDirectory::~ScratchDirectory()
{
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
    std::filesystem::remove_all(path_ + "-state", ignored);
    if (previousState_)
        ::setenv("XDG_STATE_HOME", previousState_->c_str(), 1);
    else
        ::unsetenv("XDG_STATE_HOME");
}

std::string fileBytes(const std::string& name)
{
    std::ifstream file(name, std::ios::binary);
    if (!file)
        return "<missing>";
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

void writeFileBytes(const std::string& name, const std::string& bytes)
{
    std::ofstream file(name, std::ios::binary | std::ios::trunc);
    file << bytes;
}
