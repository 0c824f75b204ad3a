#pragma once

// Serialises changes to community-assets.json: a mutex for the threads of this process and an
// flock on the file itself for the other processes (the application, the command line and the
// MCP server each make package changes).

#include <mutex>
#include <string>
#include <string_view>

#include "base/result.h"

namespace talvor::config {

class CommunityAssetsLock {
 public:
  // Blocks until both locks are held. A missing file is created empty (which reads as no
  // packages) so there is something to lock. Since writers replace the file by renaming a new
  // one over it, a lock taken on a file that was replaced meanwhile is dropped and taken again
  // on the current one.
  static base::Result<CommunityAssetsLock> Acquire(std::string_view path);

  CommunityAssetsLock(CommunityAssetsLock&& other) noexcept;
  CommunityAssetsLock& operator=(CommunityAssetsLock&&) = delete;
  CommunityAssetsLock(const CommunityAssetsLock&) = delete;
  ~CommunityAssetsLock();

 private:
  CommunityAssetsLock(std::unique_lock<std::mutex> process, int fd)
      : process_(std::move(process)), fd_(fd) {}

  std::unique_lock<std::mutex> process_;
  int fd_ = -1;
};

}  // namespace talvor::config
