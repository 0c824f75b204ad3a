#pragma once

// User notifications: a title and a short body, fire and forget. The delivery itself runs on
// the main queue, in the order of the calls; the caller never waits and learns nothing.

#include <string>
#include <string_view>

#include "base/main_queue.h"

namespace talvor::notify {

// Bodies longer than this many bytes are cut on a character boundary.
inline constexpr std::size_t kMaxBodyBytes = 100;

// The platform layer: shows one notification. Called on the main queue.
class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void Deliver(std::string_view title, std::string_view body) = 0;
};

// The longest prefix of `body` of at most 100 bytes that ends on a character boundary, reading
// UTF-8 as Go does (an invalid byte is one character).
std::string_view CutBody(std::string_view body);

// Queues the notification on `queue` for `notifier` and returns at once.
void Show(Notifier& notifier, base::MainQueue& queue, std::string_view title, std::string_view body);

// The same with the process's notifier on the process's main queue.
void Show(std::string_view title, std::string_view body);

// This platform's notifier. On Linux it logs "notify: <title>: <label of the body>" (never the
// body itself, which may hold what the user said).
Notifier& SystemNotifier();

// Replaces the process's notifier (nullptr restores the system one); returns the previous one.
Notifier* SetNotifier(Notifier* notifier);

}  // namespace talvor::notify
