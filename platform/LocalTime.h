#pragma once

#include <cstdint>
#include <ctime>

// The local time of a moment. The C library looks at the time-zone file again on every
// conversion it is asked for with tzset; here the zone is looked up again when TZ changes, and
// otherwise at most once a second, so converting the dates of a long playlist stays cheap.
namespace LocalTime {

// The broken-down local time of `secondsSinceEpoch`; false when it cannot be represented.
bool fields(int64_t secondsSinceEpoch, std::tm* out);

}  // namespace LocalTime
