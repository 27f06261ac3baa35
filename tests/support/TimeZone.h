#pragma once

#include <optional>
#include <string>

// Sets TZ for the guard's lifetime, so that local time is known to the test.
class TimeZone {
public:
    explicit TimeZone(const char* zone);
    ~TimeZone();
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    std::optional<std::string> previous_;
};
