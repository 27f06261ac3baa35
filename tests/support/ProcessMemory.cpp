/*
 * Reads this process's own counters from the text the kernel serves under /proc/self, and resets
 * the peak by writing there too.
 */
#include "tests/support/ProcessMemory.h"

#include <cstring>
#include <fstream>
#include <string>

namespace {

// The name includes its colon; stol skips the blanks after it and stops at the unit. -1 when no
// line starts with it.
long statusField(const char* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::strlen(field)));
    return -1;
}

} // namespace

long ProcessMemory::residentKilobytes() { return statusField("VmRSS:"); }

long ProcessMemory::peakKilobytes() { return statusField("VmHWM:"); }

// Writing 5 brings VmHWM back down to the present resident size; the temporary stream flushes when
// it is destroyed at the end of the statement.
void ProcessMemory::resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }
