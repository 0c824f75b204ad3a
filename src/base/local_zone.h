#pragma once

// The process's local time zone as the C library knows it (TZ, else /etc/localtime). The zone is
// read when the C library first needs it; a process that changes TZ calls tzset() afterwards.

#include <cstdint>
#include <optional>
#include <string_view>

namespace talvor::base::time_internal {

struct LocalZone {
  char name[24];  // abbreviation, NUL-terminated ("EST", "CEST", "+0530")
  int offset;     // seconds east of UTC

  std::string_view Name() const { return name; }
};

// The local zone in effect at a Unix time. Instants the C library cannot convert read as UTC.
LocalZone LocalZoneAt(int64_t unix_sec);

// The offset of the local zone abbreviated `name` around a Unix time (Go's lookupName): the zone
// of that name in effect at the instant when there is one, else the first zone of that name in
// the zone file. Without a readable zone file (TZ is a rule such as "UTC+2"), only the zones in
// use within a year of the instant are known.
std::optional<int> LocalOffsetForName(std::string_view name, int64_t unix_sec);

}  // namespace talvor::base::time_internal
