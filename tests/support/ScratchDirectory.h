#pragma once

#include <string>

// A fresh empty directory made the working directory for the guard's lifetime, then removed
// with everything in it and the previous working directory restored.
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
};

// The whole content of a file, or "<missing>" when it cannot be read.
std::string fileBytes(const std::string& name);
void writeFileBytes(const std::string& name, const std::string& bytes);
