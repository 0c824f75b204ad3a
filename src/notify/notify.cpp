/*
 * Queues each notification on a main queue for a Notifier, copying the title and a body cut to 100
 * bytes into the queued task. A process-wide atomic pointer picks the notifier. When it is null, a
 * logging notifier is used that writes only a label of the body.
 */
#include "notify/notify.h"

#include <atomic>

#include "base/log.h"
#include "base/utf8.h"
#include "logsafe/logsafe.h"

namespace talvor::notify {
namespace {

class LogNotifier final : public Notifier {
 public:
  void Deliver(std::string_view title, std::string_view body) override {
    base::Logf("notify: {}: {}", title, logsafe::Label(body));
  }
};

std::atomic<Notifier*> g_notifier{nullptr};

}  // namespace

std::string_view CutBody(std::string_view body) {
  if (body.size() <= kMaxBodyBytes) return body;
  std::size_t end = 0;
  while (end < body.size()) {
    const std::size_t width = base::DecodeRune(body.substr(end)).width;
    if (end + width > kMaxBodyBytes) break;
    end += width;
  }
  return body.substr(0, end);
}

void Show(Notifier& notifier, base::MainQueue& queue, std::string_view title, std::string_view body) {
  // Copies are made because the views may be gone when the task runs. The notifier is captured by
  // reference and must outlive the task.
  queue.Post([&notifier, title = std::string(title), body = std::string(CutBody(body))] {
    notifier.Deliver(title, body);
  });
}

void Show(std::string_view title, std::string_view body) {
  Notifier* n = g_notifier.load();
  Show(n ? *n : SystemNotifier(), base::MainQueue::Shared(), title, body);
}

Notifier& SystemNotifier() {
  static LogNotifier notifier;
  return notifier;
}

Notifier* SetNotifier(Notifier* notifier) { return g_notifier.exchange(notifier); }

}  // namespace talvor::notify
