#pragma once

// This process's memory as Linux reports it, for measuring what an operation holds at its peak.
class ProcessMemory {
public:
    // Resident now, in kB.
    static long residentKilobytes();
    // The most resident since the last resetPeak(), in kB.
    static long peakKilobytes();
    static void resetPeak();
};
