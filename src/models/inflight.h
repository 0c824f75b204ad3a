#pragma once

// The model transfers running in this process, by destination path: at most one per path. A
// record lives in the registry exactly while its transfer runs; callers that arrive meanwhile
// join it and get its result. One process-wide lock guards the registry and its records;
// listeners are always called outside it, on the thread that runs the transfer.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace talvor::models {

using ProgressFunc = std::function<void(double fraction)>;

class InflightRegistry {
  struct Record;

 public:
  // A caller's part in one transfer: the owner runs it, a joiner waits for it.
  class Ticket {
   public:
    Ticket(Ticket&& other) noexcept;
    Ticket& operator=(Ticket&&) = delete;
    // An owner that never called Finish fails its joiners rather than leaving them waiting.
    ~Ticket();

    bool owner() const { return owner_; }

    // Owner: stores the latest fraction and calls every listener with it.
    void Report(double fraction);
    // Owner: sets the result, removes the record and wakes the joiners.
    void Finish(base::Error err);
    // Joiner: blocks until the owner finishes and returns the owner's result.
    base::Error Wait();

   private:
    friend class InflightRegistry;
    Ticket(InflightRegistry* registry, std::shared_ptr<Record> record, std::string path,
           bool owner);

    InflightRegistry* registry_;
    std::shared_ptr<Record> record_;
    std::string path_;
    bool owner_;
  };

  InflightRegistry();
  ~InflightRegistry();
  InflightRegistry(const InflightRegistry&) = delete;
  InflightRegistry& operator=(const InflightRegistry&) = delete;

  // Starts the transfer to `path`, or joins the one running. A joiner's listener (may be
  // empty) sees the fractions from now on, and once at once the current one when above 0; no
  // listener is ever called by two threads at a time, nor out of order.
  Ticket StartOrJoin(const std::string& path, ProgressFunc listener);

  // The running transfer's latest fraction, or -1 when none runs for `path`.
  double Progress(std::string_view path) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The process's registry.
InflightRegistry& Inflight();

// Inflight().Progress(path).
double InflightDownloadProgress(std::string_view path);

}  // namespace talvor::models
