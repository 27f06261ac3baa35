/*
 * Swaps TZ in the process's environment and later puts it back, with tzset() after each change so
 * that the C library takes it up.
 */
#include "tests/support/TimeZone.h"

#include <cstdlib>
#include <ctime>

TimeZone::TimeZone(const char* zone)
{
    // A TZ that was not set leaves previous_ empty, which tells the destructor to unset it again.
    if (const char* old = std::getenv("TZ"))
        previous_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
}

TimeZone::~TimeZone()
{
    if (previous_)
        ::setenv("TZ", previous_->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}
