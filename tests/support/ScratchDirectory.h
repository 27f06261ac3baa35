#pragma once

#include <optional>
#include <string>

// A fresh empty directory made the working directory for the guard's lifetime, then removed
// with everything in it and the previous working directory restored. XDG_STATE_HOME points to
// a fresh directory beside it meanwhile, so that records of saves stay with the test.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string previous_;
    std::string path_;
    std::optional<std::string> previousState_;
};

// The whole content of a file, or "<missing>" when it cannot be read.
std::string fileBytes(const std::string& name);
void writeFileBytes(const std::string& name, const std::string& bytes);
