#pragma once

// One-time launch codes: how a service's page is handed to a browser tab without putting the
// token on a command line. A code is good once, for 120 s; at most four are outstanding and a
// new one drops the oldest. Thread-safe.

#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/duration.h"
#include "base/result.h"

namespace talvor::localapi {

inline constexpr base::Duration kLaunchCodeLifetime{120 * base::kSecond.ns};
inline constexpr std::size_t kMaxLaunchCodes = 4;

class LaunchCodes {
 public:
  explicit LaunchCodes(const base::Clock& clock = base::SystemClock()) : clock_(clock) {}

  // 24 random bytes in unpadded base64url.
  base::Result<std::string> Issue();
  // Spends the code: true once for a code issued less than 120 s ago; compared in constant time.
  bool Spend(std::string_view code);

 private:
  struct Code {
    std::string value;
    base::Time issued;
  };
  const base::Clock& clock_;
  std::mutex mu_;
  std::deque<Code> codes_;
};

// The code of a "launch=<code>" query pair, or "" when there is none.
std::string_view LaunchCodeOf(std::string_view query);

// 24 bytes from the secure random source in unpadded base64url (32 characters): the services'
// tokens and the launch codes.
base::Result<std::string> NewToken();

}  // namespace talvor::localapi
