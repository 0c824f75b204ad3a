#include "base/local_zone.h"

#include <time.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace talvor::base::time_internal {
namespace {

struct Zone {
  std::string name;
  int offset;
};

uint32_t BigEndian32(const unsigned char* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The zones (abbreviation and offset) a TZif file lists, in file order, from its 64-bit part when
// it has one. Empty when the file is missing or malformed.
std::vector<Zone> ReadTZifZones(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  // Zone files are a few kilobytes; anything far larger is not one.
  constexpr std::size_t kMaxSize = 256 << 10;
  std::string data(kMaxSize + 1, '\0');
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  data.resize(static_cast<std::size_t>(in.gcount()));
  if (data.size() > kMaxSize) return {};
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  const std::size_t n = data.size();
  constexpr std::size_t kHeader = 44;
  std::size_t at = 0;
  for (int pass = 0; pass < 2; ++pass) {
    if (n - at < kHeader || std::memcmp(p + at, "TZif", 4) != 0) return {};
    const unsigned char version = p[at + 4];
    const uint64_t isutcnt = BigEndian32(p + at + 20), isstdcnt = BigEndian32(p + at + 24),
                   leapcnt = BigEndian32(p + at + 28), timecnt = BigEndian32(p + at + 32),
                   typecnt = BigEndian32(p + at + 36), charcnt = BigEndian32(p + at + 40);
    const uint64_t time_size = pass == 0 ? 4 : 8;
    const uint64_t types_at = at + kHeader + timecnt * time_size + timecnt;
    const uint64_t chars_at = types_at + typecnt * 6;
    const uint64_t end = chars_at + charcnt + leapcnt * (time_size + 4) + isstdcnt + isutcnt;
    if (end > n) return {};
    if (pass == 0 && version >= '2') {
      at = end;  // the 64-bit part follows
      continue;
    }
    std::vector<Zone> zones;
    zones.reserve(typecnt);
    for (uint64_t i = 0; i < typecnt; ++i) {
      const unsigned char* t = p + types_at + i * 6;
      const uint8_t idx = t[5];
      if (idx >= charcnt) return {};
      const char* name = reinterpret_cast<const char*>(p + chars_at + idx);
      const std::size_t len = strnlen(name, charcnt - idx);
      const int offset = static_cast<int32_t>(BigEndian32(t));
      zones.push_back(Zone{std::string(name, len), offset});
    }
    return zones;
  }
  return {};
}

// The zone file the C library reads for the local zone: TZ (a leading ':' dropped) as a path or
// a name under /usr/share/zoneinfo, else /etc/localtime. A TZ that is a rule ("EST5EDT" has a
// file, "UTC+2" has none) gives no list.
std::string LocalZoneFile(const char* tz) {
  if (tz == nullptr) return "/etc/localtime";
  std::string name = tz;
  if (!name.empty() && name[0] == ':') name.erase(0, 1);
  if (name.empty() || name.find("..") != std::string::npos) return {};
  if (name[0] == '/') return name;
  return "/usr/share/zoneinfo/" + name;
}

// The local zone list, reread when TZ changes.
std::vector<Zone> LocalZones() {
  static std::mutex mu;
  static bool loaded = false;
  static std::string key;
  static std::vector<Zone> zones;
  const char* tz = std::getenv("TZ");
  std::string now_key(1, '\0');
  if (tz != nullptr) now_key.assign("=").append(tz);
  std::lock_guard lock(mu);
  if (!loaded || now_key != key) {
    const std::string file = LocalZoneFile(tz);
    zones = file.empty() ? std::vector<Zone>{} : ReadTZifZones(file);
    key = std::move(now_key);
    loaded = true;
  }
  return zones;
}

}  // namespace

LocalZone LocalZoneAt(int64_t unix_sec) {
  LocalZone z{};
  struct tm tm {};
  const time_t t = static_cast<time_t>(unix_sec);
  if (localtime_r(&t, &tm) == nullptr) {
    std::memcpy(z.name, "UTC", 4);
    z.offset = 0;
    return z;
  }
  z.offset = static_cast<int>(tm.tm_gmtoff);
  if (tm.tm_zone != nullptr) {
    std::strncpy(z.name, tm.tm_zone, sizeof(z.name) - 1);
  }
  return z;
}

std::optional<int> LocalOffsetForName(std::string_view name, int64_t unix_sec) {
  const std::vector<Zone> zones = LocalZones();
  if (!zones.empty()) {
    // As Go: first a zone of that name in effect at the instant (in Sydney both standard and
    // summer time were once "EST"), else the first zone of that name.
    for (const Zone& z : zones) {
      if (z.name != name) continue;
      const LocalZone at = LocalZoneAt(unix_sec - z.offset);
      if (at.Name() == name) return at.offset;
    }
    for (const Zone& z : zones) {
      if (z.name == name) return z.offset;
    }
    return std::nullopt;
  }
  // Without a zone file the C library lists no zones, so look at the ones in use around the
  // instant: then, and a quarter, half and three quarters of a year either side, which meets
  // both halves of any daylight-saving rule.
  constexpr int64_t kQuarter = 91 * 86400;
  const int64_t probes[] = {unix_sec,
                            unix_sec - kQuarter,     unix_sec + kQuarter,
                            unix_sec - 2 * kQuarter, unix_sec + 2 * kQuarter,
                            unix_sec - 3 * kQuarter, unix_sec + 3 * kQuarter};
  std::optional<int> any;
  for (int64_t p : probes) {
    const LocalZone z = LocalZoneAt(p);
    if (z.Name() != name) continue;
    const LocalZone at = LocalZoneAt(unix_sec - z.offset);
    if (at.Name() == name) return at.offset;
    if (!any) any = z.offset;
  }
  return any;
}

}  // namespace talvor::base::time_internal
