#pragma once

#include <functional>
#include <string>

// Runs work in a child process that, when the tests run as root, has dropped to the
// unprivileged user and group 65534, so that file modes count. Returns what work returned, or
// a text starting with "child:" when the child could not drop privileges or died.
std::string runUnprivileged(const std::function<std::string()>& work);
